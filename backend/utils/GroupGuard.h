#pragma once

#include <sys/types.h>

namespace transmuto {

// A guard is a small process that ends a child's process group when this program dies, however
// it dies (SIGKILL included). The child itself is ended by the kernel then (PR_SET_PDEATHSIG),
// but what it started in its group would live on; the guard reaches them.
//
// The guard is a child of this program that joins the group and waits on the read end of a
// process-wide "lifeline" pipe whose write end only this program holds: it is never written,
// and both ends are close-on-exec, so no started tool inherits either. When the program dies
// the last write end closes, the guard reads end-of-file and kills its group, itself included.
// The guard holds no other descriptor (so no output pipe of any child stays open because of
// it), blocks every signal but SIGKILL and SIGSTOP, and does nothing else; while the program
// lives it is ended with the group it guards, by the group kill that ends every run, and must
// then be reaped by the caller.

// Forks a guard into the existing process group `group` (a child of the caller, unreaped, so
// that the group cannot vanish meanwhile). Returns the guard's pid once it is a member of the
// group, or -1 with errno set (fork, pipe or setpgid failure; no guard is left then).
pid_t StartGroupGuard(pid_t group);

}  // namespace transmuto
