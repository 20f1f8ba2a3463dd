// What the program was given by whoever started it: the open descriptors and the
// environment. A program that Uplinker starts gets exactly these (a compositor's pipe, a
// socket-activation socket, the standard streams), and none of the descriptors that
// Uplinker or its toolkit opened later (the display connection, sockets, buses, files).
#ifndef UPLINKER_CHECK_INHERITANCE_POSIX_H_
#define UPLINKER_CHECK_INHERITANCE_POSIX_H_

#include <sys/types.h>

#include <string>
#include <vector>

class Inheritance {
 public:
  // Takes stock of this process as it is now. Call it first thing in main(), before the
  // toolkit or anything else opens a descriptor or changes the environment. Descriptors that
  // are already close-on-exec then were opened inside this process, not inherited.
  static Inheritance Record();

  // The descriptors open now that were not inherited: opened since, or an inherited number
  // that now names another file (closed and reused). A started program must not get them.
  std::vector<int> OwnDescriptors() const;
  // The environment as it was at start, as execve() takes it: null-terminated, pointing into
  // this object.
  std::vector<char*> Environment() const;

 private:
  struct Descriptor {
    int fd;
    dev_t dev;
    ino_t ino;
  };
  std::vector<Descriptor> inherited_;
  std::vector<std::string> environment_;
};

#endif  // UPLINKER_CHECK_INHERITANCE_POSIX_H_
