#pragma once

#include "shell/acl/access_table.h"

namespace kestro {

// The main-window capability resolved against the permission manifests when
// the program was built.
perch::AccessTable access_table();

}  // namespace kestro
