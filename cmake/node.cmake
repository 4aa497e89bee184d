# The node of scripts/setup, in /usr/bin, not another that the machine has
# earlier on PATH. node_first puts its folder first on a test's PATH, so that
# npm and the tools' `env node` find the same one.
find_program(NODE_PROGRAM node PATHS /usr/bin NO_DEFAULT_PATH REQUIRED)
cmake_path(GET NODE_PROGRAM PARENT_PATH node_dir)
set(node_first "PATH=path_list_prepend:${node_dir}")
