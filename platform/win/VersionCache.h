// What a reader made of a file, kept per version of the file, so that a file
// read again and again (the settings file for every key of every driver, the
// paper file for a count and then its records) is parsed once per version.
//
// A lookup asks the file system for the file's version (FileVersion: device,
// inode, size, times) without opening it. The same version answers from
// what was kept, with one exception: a version so recent that another write
// within the same tick of the file system's clock could leave all of those
// equal (MayChangeUnseen) is not trusted; its bytes are read again and
// compared (a read, no parse) until it is old enough. A write by this
// process hands its new content in (Store), so nothing it replaced can be
// answered afterwards.
//
// A few files are kept (the least recently used goes); each entry holds the
// file's bytes and what was made of them. Thread-safe.
#pragma once

#include <filesystem>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <utility>

#include "platform/win/Paths.h"

namespace win {

template <typename Parsed>
class VersionCache {
 public:
  struct Result {
    FileRead state = FileRead::Missing;
    std::shared_ptr<const Parsed> parsed;  // when Read
    std::string why;                       // when Failed
  };

  explicit VersionCache(size_t files = 8) : m_capacity(files) {}

  // What parse(content) made of the file's present version; parse runs only
  // for a version not seen before.
  template <typename Parse>
  Result Get(const std::filesystem::path& file, Parse&& parse) {
    Result result;
    FileVersion now;
    result.state = StatFile(file, &now, &result.why);
    if (result.state != FileRead::Read) {
      Forget(file);
      return result;
    }
    {
      std::lock_guard lock(m_mutex);
      if (Entry* entry = Find(file); entry && entry->version == now && entry->trusted) {
        result.parsed = entry->parsed;
        return result;
      }
    }
    std::string content;
    FileVersion read;
    result.state = ReadFileContent(file, content, &result.why, &read);
    if (result.state != FileRead::Read) {
      Forget(file);
      return result;
    }
    std::lock_guard lock(m_mutex);
    Entry* entry = Find(file);
    if (entry && entry->version == read && entry->content == content) {
      // The same bytes again: trusted once no unseen change can follow.
      entry->trusted = !MayChangeUnseen(read, RealTimeNs());
      result.parsed = entry->parsed;
      return result;
    }
    auto parsed = std::make_shared<const Parsed>(parse(std::string_view(content)));
    result.parsed = parsed;
    // A read that an edit in place overlapped has no version: not kept.
    if (read != FileVersion{})
      Put(file, read, !MayChangeUnseen(read, RealTimeNs()), std::move(content), std::move(parsed));
    return result;
  }

  // After this process replaced the file with content (parsed as parsed).
  void Store(const std::filesystem::path& file, std::string content, Parsed parsed) {
    FileVersion version;
    if (StatFile(file, &version) != FileRead::Read) {
      Forget(file);
      return;
    }
    std::lock_guard lock(m_mutex);
    // As new as a version can be: its bytes are compared at the next reads.
    Put(file, version, false, std::move(content), std::make_shared<const Parsed>(std::move(parsed)));
  }

  void Forget(const std::filesystem::path& file) {
    std::lock_guard lock(m_mutex);
    m_entries.remove_if([&](const Entry& e) { return e.file == file; });
  }

 private:
  struct Entry {
    std::filesystem::path file;
    FileVersion version;
    bool trusted = false;
    std::string content;
    std::shared_ptr<const Parsed> parsed;
  };

  Entry* Find(const std::filesystem::path& file) {
    for (auto it = m_entries.begin(); it != m_entries.end(); ++it) {
      if (it->file != file) continue;
      m_entries.splice(m_entries.begin(), m_entries, it);
      return &m_entries.front();
    }
    return nullptr;
  }

  void Put(const std::filesystem::path& file, const FileVersion& version, bool trusted, std::string content,
           std::shared_ptr<const Parsed> parsed) {
    m_entries.remove_if([&](const Entry& e) { return e.file == file; });
    m_entries.push_front(Entry{file, version, trusted, std::move(content), std::move(parsed)});
    if (m_entries.size() > m_capacity) m_entries.pop_back();
  }

  std::mutex m_mutex;
  size_t m_capacity;
  std::list<Entry> m_entries;
};

}  // namespace win
