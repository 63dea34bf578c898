# bash completion for vexplot                              -*- shell-script -*-
#
# What may follow the words typed comes from vexplot itself, from the same
# command definitions as its --help ("vexplot __complete -- WORD..."): the
# commands and options, and what kind of value comes next. File names come
# from the file system, filtered by extension (.emf drawings, .eps and .png
# outputs, .vex modules); papers from "vexplot papers list" and drivers from
# "vexplot drivers", for the module and driver the line names.
#
# Installed as share/bash-completion/completions/vexplot; it also works
# sourced on its own.

# The vexplot of the line being completed: the one the user runs.
_vexplot_program()
{
    local program=${COMP_WORDS[0]}
    [[ $program == "~/"* ]] && program=$HOME/${program#"~/"}
    command -v -- "$program" >/dev/null 2>&1 || return 1
    printf '%s\n' "$program"
}

# The word as the command will see it, without the quotes and backslashes
# typed to protect it: for the word My\ plotter (or "My plotter"),
# "_vexplot_unquote name WORD" sets name to: My plotter.
_vexplot_unquote()
{
    local word=$2 plain= i c
    if [[ $word == \'* ]]; then
        word=${word#\'}
        plain=${word%\'}
    else
        word=${word#\"}
        word=${word%\"}
        for ((i = 0; i < ${#word}; i++)); do
            c=${word:i:1}
            if [[ $c == \\ && $((i + 1)) -lt ${#word} ]]; then
                ((i++))
                c=${word:i:1}
            fi
            plain+=$c
        done
    fi
    printf -v "$1" '%s' "$plain"
}

# Files whose names end in the pattern's extension ("*.emf"; "" or "*" for
# every file), whatever their case, and folders to go into.
_vexplot_files()
{
    local pattern=$1 cur=$2 name extension
    extension=${pattern#\*}
    extension=${extension,,}
    compopt -o filenames 2>/dev/null
    while IFS= read -r name; do
        if [[ -d $name || -z $extension || ${name,,} == *"$extension" ]]; then
            COMPREPLY+=("$name")
        fi
    done < <(compgen -f -- "$cur")
}

_vexplot_folders()
{
    local name
    compopt -o filenames 2>/dev/null
    while IFS= read -r name; do
        COMPREPLY+=("$name")
    done < <(compgen -d -- "$1")
}

# Names as words for the line: quoted where they hold blanks or specials,
# unless the user opened a quote (readline closes it).
_vexplot_names()
{
    local typed=$1 prefix name quoted
    shift
    _vexplot_unquote prefix "$typed"
    for name in "$@"; do
        [[ $name == "$prefix"* ]] || continue
        if [[ $typed == [\"\']* ]]; then
            COMPREPLY+=("$name")
        else
            printf -v quoted '%q' "$name"
            COMPREPLY+=("$quoted")
        fi
    done
}

_vexplot()
{
    local program cur=${COMP_WORDS[COMP_CWORD]} typed word line i
    local -a words=() parts=() names=()
    program=$(_vexplot_program) || return 0
    COMPREPLY=()

    # bash cuts "--paper=A4" at the "=" (COMP_WORDBREAKS): the words before
    # the current one are put back together, and a value after "=" is
    # completed as the option's value.
    for ((i = 1; i < COMP_CWORD; i++)); do
        word=${COMP_WORDS[i]}
        if [[ $word == "=" && ${#words[@]} -gt 0 && ${words[-1]} == --* ]]; then
            if ((i + 1 < COMP_CWORD)); then
                words[-1]+="=${COMP_WORDS[i + 1]}"
                ((i++))
            fi
            continue
        fi
        words+=("$word")
    done
    if [[ $cur == "=" && ${#words[@]} -gt 0 && ${words[-1]} == --* ]]; then
        cur=
    fi
    for i in "${!words[@]}"; do
        _vexplot_unquote "words[$i]" "${words[i]}"
    done
    typed=$cur
    _vexplot_unquote cur "$cur"

    while IFS= read -r line; do
        case $line in
            @files*)
                IFS=$'\t' read -r -a parts <<<"$line"
                _vexplot_files "${parts[1]-}" "$cur"
                ;;
            @dirs)
                _vexplot_folders "$cur"
                ;;
            @papers*)
                IFS=$'\t' read -r -a parts <<<"$line"
                names=()
                local pattern='^ *[0-9]+  (.*[^ ]) +[0-9]+\.[0-9] x [0-9]+\.[0-9]'
                while IFS= read -r line; do
                    [[ $line =~ $pattern ]] && names+=("${BASH_REMATCH[1]}")
                done < <("$program" papers list "${parts[@]:1}" 2>/dev/null)
                _vexplot_names "$typed" "${names[@]}"
                ;;
            @drivers*)
                IFS=$'\t' read -r -a parts <<<"$line"
                names=()
                while IFS= read -r line; do
                    case $line in
                        "" | " "* | "Module: "* | "Settings file: "* | "No drivers"*) ;;
                        *) names+=("${line%"  (the default)"}") ;;
                    esac
                done < <("$program" drivers "${parts[@]:1}" 2>/dev/null)
                _vexplot_names "$typed" "${names[@]}"
                ;;
            "") ;;
            *) COMPREPLY+=("$line") ;;
        esac
    done < <("$program" __complete -- "${words[@]}" "$cur" 2>/dev/null)
    return 0
}

complete -F _vexplot vexplot
