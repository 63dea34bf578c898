#include "platform/emf/MappedFile.h"

#include <signal.h>
#include <sys/mman.h>
#include <unistd.h>

#include <atomic>
#include <mutex>

namespace emf {
namespace {

// The mappings a SIGBUS may belong to. begin is 0 for a free slot; it is set
// last on registering and cleared first on leaving.
struct Slot {
  std::atomic<uintptr_t> begin{0};
  std::atomic<uintptr_t> end{0};
  std::atomic<bool> changed{false};
};
constexpr size_t kSlots = 256;
Slot g_slots[kSlots];
std::mutex g_registering;
struct sigaction g_previous {};
uintptr_t g_pageSize = 4096;

void OnBusError(int signal, siginfo_t* info, void* context) {
  const auto address = reinterpret_cast<uintptr_t>(info->si_addr);
  for (Slot& slot : g_slots) {
    const uintptr_t begin = slot.begin.load(std::memory_order_acquire);
    if (begin == 0 || address < begin || address >= slot.end.load(std::memory_order_acquire)) continue;
    // The page went with the end of the file: zeros in its place, and the
    // faulting read runs again on them.
    void* page = reinterpret_cast<void*>(address & ~(g_pageSize - 1));
    if (::mmap(page, g_pageSize, PROT_READ, MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED, -1, 0) != MAP_FAILED) {
      slot.changed.store(true, std::memory_order_release);
      return;
    }
    break;
  }
  // Not a mapping of ours: what was to happen before.
  if ((g_previous.sa_flags & SA_SIGINFO) != 0 && g_previous.sa_sigaction != nullptr) {
    g_previous.sa_sigaction(signal, info, context);
  } else if (g_previous.sa_handler != SIG_DFL && g_previous.sa_handler != SIG_IGN) {
    g_previous.sa_handler(signal);
  } else {
    // The default action, when the read runs again.
    struct sigaction fallback {};
    fallback.sa_handler = SIG_DFL;
    ::sigemptyset(&fallback.sa_mask);
    ::sigaction(SIGBUS, &fallback, nullptr);
  }
}

bool InstallHandler() {
  g_pageSize = static_cast<uintptr_t>(::sysconf(_SC_PAGESIZE));
  struct sigaction action {};
  action.sa_sigaction = OnBusError;
  action.sa_flags = SA_SIGINFO | SA_ONSTACK;
  ::sigemptyset(&action.sa_mask);
  return ::sigaction(SIGBUS, &action, &g_previous) == 0;
}

}  // namespace

std::unique_ptr<MappedFile> MappedFile::Map(int fd, size_t size) {
  static const bool installed = InstallHandler();
  if (!installed || size == 0) return nullptr;
  std::lock_guard<std::mutex> lock(g_registering);
  size_t slot = 0;
  while (slot < kSlots && g_slots[slot].begin.load(std::memory_order_relaxed) != 0) ++slot;
  if (slot == kSlots) return nullptr;
  void* data = ::mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd, 0);
  if (data == MAP_FAILED) return nullptr;
  const auto begin = reinterpret_cast<uintptr_t>(data);
  g_slots[slot].changed.store(false, std::memory_order_relaxed);
  g_slots[slot].end.store(begin + size, std::memory_order_relaxed);
  g_slots[slot].begin.store(begin, std::memory_order_release);
  return std::unique_ptr<MappedFile>(new MappedFile(data, size, slot));
}

MappedFile::~MappedFile() {
  {
    std::lock_guard<std::mutex> lock(g_registering);
    g_slots[m_slot].begin.store(0, std::memory_order_release);
    g_slots[m_slot].end.store(0, std::memory_order_release);
  }
  ::munmap(m_data, m_size);
}

bool MappedFile::Changed() const { return g_slots[m_slot].changed.load(std::memory_order_acquire); }

}  // namespace emf
