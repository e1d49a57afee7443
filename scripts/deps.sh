# Sourced by the build scripts: makes sure the tools and libraries they need
# are installed. As root it installs what is missing from Debian's packages;
# otherwise it prints the command to run and stops.
#
# Usage: need_packages PACKAGE...   (Debian package names)
need_packages() {
  local missing=() p
  for p in "$@"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  if [ "$(id -u)" -eq 0 ]; then
    echo "== installing: ${missing[*]}"
    if [ -z "${ORVELLE_APT_UPDATED:-}" ]; then
      apt-get update -q >/dev/null
      ORVELLE_APT_UPDATED=1
    fi
    DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends "${missing[@]}" >/dev/null
  else
    echo "missing packages; install them with:" >&2
    echo "  sudo apt-get install -y ${missing[*]}" >&2
    exit 1
  fi
}

# Usage: need_command COMMAND PACKAGE...  (installs the packages when COMMAND is absent)
need_command() {
  local cmd=$1
  shift
  command -v "$cmd" >/dev/null 2>&1 || need_packages "$@"
}

# What building orvelle and running its Linux test suite take.
need_test_tools() {
  need_command cmake cmake
  need_command g++ g++
  need_command make make
  need_packages libgtest-dev python3
  need_command setpriv util-linux
  # The install test checks the .deb with it (about a hundred small Perl
  # packages, some 7 MB to download).
  need_command lintian lintian
  need_command setfacl acl
  need_command getfattr attr
  # The fault tests mount these (loop images) to check where a file is
  # rewritten in place.
  need_command mkfs.btrfs btrfs-progs
  need_command mkfs.xfs xfsprogs
  # The build recipes' test runs them with ninja and Bazel (Debian's
  # bazel-bootstrap builds offline; it brings a Java runtime).
  need_command ninja ninja-build
  need_command bazel bazel-bootstrap
}

# What the Linux arm64 cross build takes: Debian's cross compiler; with
# "tests", also GoogleTest of the arm64 architecture (added to dpkg when
# missing) and qemu-aarch64, which runs the tests.
# Usage: need_arm64_tools [tests]
need_arm64_tools() {
  need_command aarch64-linux-gnu-g++ g++-aarch64-linux-gnu
  [ "${1:-}" = tests ] || return 0
  need_command qemu-aarch64 qemu-user
  if ! dpkg --print-foreign-architectures | grep -qx arm64; then
    if [ "$(id -u)" -ne 0 ]; then
      echo "the arm64 tests need dpkg's arm64 architecture; add it with:" >&2
      echo "  sudo dpkg --add-architecture arm64 && sudo apt-get update" >&2
      echo "  sudo apt-get install -y libgtest-dev:arm64" >&2
      exit 1
    fi
    dpkg --add-architecture arm64
    ORVELLE_APT_UPDATED=  # the new architecture's package lists are not fetched yet
  fi
  need_packages libgtest-dev:arm64
}
