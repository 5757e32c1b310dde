#pragma once
// The system calls of report_file_posix.cpp, in one table (as a database's
// operating-system layer keeps them): the file reaches the system only
// through reportCalls, and a test replaces an entry with ScopedCall
// (report_file_testing.h) to make the system refuse, fail or change the
// folder at a chosen moment, as any user on any machine.

#include <dirent.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/types.h>

#include <cstddef>

struct ReportCalls {
  int (*openat)(int folder, const char* name, int flags, mode_t mode);
  int (*close)(int fd);
  int (*fstat)(int fd, struct stat* status);
  int (*fstatat)(int folder, const char* name, struct stat* status, int flags);
  int (*fstatfs)(int fd, struct statfs* status);
  ssize_t (*readlinkat)(int folder, const char* name, char* target, std::size_t capacity);
  int (*ioctl)(int fd, unsigned long request, void* argument);
  ssize_t (*flistxattr)(int fd, char* names, std::size_t capacity);
  ssize_t (*fgetxattr)(int fd, const char* name, void* value, std::size_t capacity);
  int (*fsetxattr)(int fd, const char* name, const void* value, std::size_t length, int flags);
  int (*fchown)(int fd, uid_t owner, gid_t group);
  int (*fchmod)(int fd, mode_t mode);
  ssize_t (*pread)(int fd, void* bytes, std::size_t count, off_t offset);
  ssize_t (*pwrite)(int fd, const void* bytes, std::size_t count, off_t offset);
  int (*fsync)(int fd);
  int (*fallocate)(int fd, int mode, off_t offset, off_t length);
  int (*ftruncate)(int fd, off_t length);
  int (*flock)(int fd, int operation);
  int (*linkat)(int fromFolder, const char* from, int toFolder, const char* to, int flags);
  int (*renameat)(int fromFolder, const char* from, int toFolder, const char* to);
  int (*unlinkat)(int folder, const char* name, int flags);
  int (*getrlimit)(int resource, struct rlimit* limit);
  uid_t (*geteuid)();
  void (*pause)();  // the wait between two tries of the writer's lock
};
extern ReportCalls reportCalls;
