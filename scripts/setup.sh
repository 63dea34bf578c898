#!/usr/bin/env bash
# Installs the Debian packages the build and the tests need, when they are missing.
# Safe to run again: it only calls apt-get when a package is absent.
set -euo pipefail

packages=(
  build-essential g++ cmake ninja-build pkg-config
  libgtest-dev libgmock-dev libbenchmark-dev
  libcairo2-dev libpixman-1-dev libfontconfig-dev libfreetype-dev libpng-dev libjpeg-dev libpolyclipping-dev
  libuemf-dev libcli11-dev
  ghostscript fonts-dejavu-core locales
  # Metric-compatible faces for the common Windows families (Ghostscript
  # brings the URW base 35 for the PostScript ones) and a face with the
  # characters of the symbol fonts.
  fonts-liberation2 fonts-crosextra-carlito fonts-crosextra-caladea fonts-urw-base35 fonts-symbola
  # DejaVu's italic and oblique faces: the sample drawing's note is in DejaVu
  # Serif Italic (fonts-dejavu-core has the upright faces only).
  fonts-dejavu-extra
  binutils file
  # The desktop dialogs: Qt 6 Widgets (the "Windows" style is built into
  # them), Qt's platform plugins (the tests run on "offscreen", users on
  # "xcb"), Wine's Tahoma (the classic dialog font's metrics) and CJK faces
  # with their own forms for traditional and simplified Chinese and for
  # Japanese.
  qt6-base-dev qt6-qpa-plugins fonts-wine fonts-arphic-uming fonts-ipafont-gothic
  # The manual page's test reads the page as man does (groff); the shell
  # completion's tests run bash's and zsh's completion functions.
  groff-base bash zsh
  # A plot inside a LaTeX document (latex, dvips, graphicx; the latex label):
  # about 40 MB to fetch, 120 MB installed, half a minute.
  texlive-latex-base
  # Fuzzing (the fuzz preset: clang with libFuzzer) and the valgrind label.
  clang libclang-rt-14-dev valgrind
)
if [ -n "${VEX_EXTRA_PACKAGES:-}" ]; then
  # shellcheck disable=SC2206
  packages+=(${VEX_EXTRA_PACKAGES})
fi

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -gt 0 ]; then
  echo "setup: installing ${missing[*]}" >&2
  sudo_cmd=()
  if [ "$(id -u)" -ne 0 ]; then sudo_cmd=(sudo); fi
  export DEBIAN_FRONTEND=noninteractive
  "${sudo_cmd[@]}" apt-get update -q
  "${sudo_cmd[@]}" apt-get install -y -q --no-install-recommends "${missing[@]}"
fi

# The PostScript output tests run once more under a decimal-comma locale, to
# prove that no number goes through the C library's locale-dependent printf.
if ! locale -a 2>/dev/null | grep -qi '^de_DE\.utf-\?8$'; then
  echo "setup: generating the de_DE.UTF-8 locale" >&2
  sudo_cmd=()
  if [ "$(id -u)" -ne 0 ]; then sudo_cmd=(sudo); fi
  "${sudo_cmd[@]}" localedef -i de_DE -f UTF-8 de_DE.UTF-8 || echo "setup: could not generate de_DE.UTF-8; the locale tests will skip" >&2
fi
