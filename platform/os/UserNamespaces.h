#pragma once
// Whether this process may make an unprivileged user namespace, which the engine's sandbox
// (bubblewrap) needs for every web process. It cannot inside a plain chroot or where the
// kernel has them turned off; the engine would then end the program at its first view.
namespace quillon {

// Tries it in a forked child, so this process stays as it is.
bool CanMakeUserNamespace();

}  // namespace quillon
