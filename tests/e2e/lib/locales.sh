# Locales of glibc compiled into a folder of the test's own, for LOCPATH: a
# test runs a program (Wine included) under a user's locale without locales
# generated on the machine. Needs localedef and the locales package's sources.
# compile_locales FOLDER NAME...: each NAME (de_DE.UTF-8) into FOLDER.
compile_locales() {
  local folder=$1 name
  shift
  mkdir -p "$folder"
  for name; do
    localedef -i "${name%%.*}" -f "${name#*.}" "$folder/$name" >/dev/null 2>&1 ||
      test -d "$folder/$name" || return 1
  done
}
