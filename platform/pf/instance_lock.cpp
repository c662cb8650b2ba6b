/*
 * Takes an exclusive, non-blocking flock on a per-name file in lockDir and keeps the descriptor
 * open for the object's life; closing it releases the lock. sameProgramRunning compares the /proc
 * executable links of a pid and of this process.
 */
#include "pf/instance_lock.h"

#include <cerrno>
#include <fcntl.h>
#include <string>
#include <sys/file.h>
#include <unistd.h>

namespace pf {

std::unique_ptr<InstanceLock> InstanceLock::tryAcquire(const std::filesystem::path& lockDir, std::string_view name)
{
    std::string fileName(name);
    // Example: "a/b" gives "a_b.lock"; "" and ".." become "_.lock" and "_...lock".
    for (char& c : fileName)
        if (c == '/' || c == '\0')
            c = '_';
    if (fileName.empty() || fileName == "." || fileName == "..")
        fileName = "_" + fileName;
    std::filesystem::path path = lockDir / (fileName + ".lock");

    int fd;
    do
        fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    while (fd < 0 && errno == EINTR);
    if (fd < 0)
        return nullptr;
    int rc;
    do
        rc = ::flock(fd, LOCK_EX | LOCK_NB);
    while (rc != 0 && errno == EINTR);
    // LOCK_NB makes a held lock fail at once instead of waiting; the descriptor is closed so the
    // failed try keeps none open.
    if (rc != 0) {
        ::close(fd);
        return nullptr;
    }
    return std::unique_ptr<InstanceLock>(new InstanceLock(fd, std::move(path)));
}

InstanceLock::~InstanceLock()
{
    // The file stays: removing it would let a third process lock a new file
    // while a second one still holds the old one.
    ::close(m_fd);
}

bool sameProgramRunning(int pid)
{
    if (pid <= 0)
        return false;
    std::error_code ec;
    // Failing to read the link, as for a process that has ended, counts as not running.
    const std::filesystem::path exe = std::filesystem::read_symlink("/proc/" + std::to_string(pid) + "/exe", ec);
    if (ec)
        return false;
    const std::filesystem::path own = std::filesystem::read_symlink("/proc/self/exe", ec);
    return !ec && exe == own;
}

} // namespace pf
