# The shell side of tests/support/programs.hpp, for the test scripts:
#   . tests/support/programs.sh; need ip openssl wine
# fails (exit 2) naming the Debian package of the first program that is not
# installed, or the program that tests/outside_programs.txt does not list.
_programs_table="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)/outside_programs.txt"
need() {
  local name package
  for name in "$@"; do
    package=$(sed -n "s/^$name[[:space:]]\{1,\}\([^[:space:]]*\).*/\1/p" "$_programs_table" | head -n 1)
    if [ -z "$package" ]; then
      echo "the test starts $name, which tests/outside_programs.txt does not list: add it with its Debian package, and the package to scripts/install-deps.sh" >&2
      exit 2
    fi
    if ! PATH=/usr/sbin:/usr/bin:/sbin:/bin:$PATH command -v "$name" >/dev/null 2>&1; then
      echo "$name is not installed: it comes from the Debian package $package (bash scripts/install-deps.sh installs it)" >&2
      exit 2
    fi
  done
}
