#!/usr/bin/env bash
# The installation is complete and usable: `cmake --install --prefix`, and
# `make install` with a configured prefix and with DESTDIR, each put the
# programs, the static library, gedcom.h, the CMake package, gedcom.pc and
# the manual pages in place; a small program builds against every one of
# these installations both through find_package(gedcom) and through
# pkg-config, and prints what the library makes it print; the installed
# programs run and the installed manual pages render without warnings.
#
# Usage: install.sh BUILD_DIR SOURCE_DIR.  Exit 77 (skipped) without
# pkg-config.
set -u
build=$(cd "$1" && pwd)
src=$(cd "$2" && pwd)

if ! command -v pkg-config >/dev/null 2>&1; then
  echo "skipped: pkg-config not found (apt-get install pkgconf)"
  exit 77
fi

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
fail=0
report() { echo "FAIL: $*"; fail=1; }

# Build the consumers like the build under test: same compiler, and the
# sanitizer runtime when the library was built with it.
cache() { sed -n "s/^$1:[A-Z]*=//p" "$build/CMakeCache.txt"; }
cxx=$(cache CMAKE_CXX_COMPILER)
[ -n "$cxx" ] || cxx=c++
libdir=$(cache CMAKE_INSTALL_LIBDIR)
[ -n "$libdir" ] || libdir=lib
sanitize=$(cache GEDCOM_SANITIZE)
tsan=$(cache GEDCOM_TSAN)
on() { case $(echo "$1" | tr '[:lower:]' '[:upper:]') in ON|1|TRUE|YES|Y) return 0 ;; esac; return 1; }
flags=""
on "$sanitize" && flags="-fsanitize=address,undefined"
on "$tsan" && flags="-fsanitize=thread"

# The consumer: makes a node, changes its value and cross-reference, and
# writes it as a GEDCOM line.
mkdir -p "$scratch/consumer"
cat > "$scratch/consumer/hello.cpp" <<'EOF'
#include <gedcom.h>
#include <cstdio>

int main()
{
    POOL *pool = ged_create_pool(1000, sizeof(NODE));
    if (pool == nullptr)
        return 1;
    ged_set_pool(pool);
    unsigned char text[] = "INDI";
    NODE *indi = ged_copy_node(text, nullptr, nullptr);
    unsigned char name[] = "NAME John";
    NODE *child = ged_copy_node(name, nullptr, nullptr);
    ged_connect_child(indi, child, -1);
    ged_set_xref(indi, ged_u("@I1@"));
    ged_set_value(child, ged_u("John /Smith/"));
    ged_tree_to_file(indi, stdout, 0);
    ged_destroy_pool();
    return 0;
}
EOF
cat > "$scratch/consumer/CMakeLists.txt" <<'EOF'
cmake_minimum_required(VERSION 3.20)
project(hello LANGUAGES CXX)
set(CMAKE_CXX_STANDARD 20)
find_package(gedcom 1.0 REQUIRED)
add_executable(hello hello.cpp)
target_link_libraries(hello PRIVATE gedcom::gedcom)
EOF
printf '0 @I1@ INDI\r\n1 NAME John /Smith/\r\n' > "$scratch/want"

# check_prefix LABEL ROOT: everything is installed under ROOT, and a
# program builds and runs against it both ways.
check_prefix() {
  label=$1 root=$2
  for f in bin/ged2flat bin/flat2ged "$libdir/libgedcom.a" include/gedcom.h \
           "$libdir/cmake/gedcom/gedcomConfig.cmake" \
           "$libdir/cmake/gedcom/gedcomConfigVersion.cmake" \
           "$libdir/cmake/gedcom/gedcomTargets.cmake" \
           "$libdir/pkgconfig/gedcom.pc" \
           share/man/man1/ged2flat.1 share/man/man1/flat2ged.1 \
           share/man/man5/gedcom-definition.5; do
    [ -e "$root/$f" ] || report "$label: $f not installed"
  done
  for prog in ged2flat flat2ged; do
    [ -x "$root/bin/$prog" ] || continue
    "$root/bin/$prog" > "$scratch/usage" 2>&1 < /dev/null
    st=$?
    [ $st = 1 ] || report "$label: installed $prog without arguments: exit $st, expected 1"
    grep -q '^Correct format: program gedcomfile' "$scratch/usage" ||
      report "$label: installed $prog printed no usage"
  done
  for page in share/man/man1/ged2flat.1 share/man/man1/flat2ged.1 \
              share/man/man5/gedcom-definition.5; do
    [ -f "$root/$page" ] || continue
    if command -v groff >/dev/null 2>&1; then
      w=$(groff -ww -man -z "$root/$page" 2>&1)
      [ -z "$w" ] || report "$label: $page: groff warns: $w"
    fi
    if command -v man >/dev/null 2>&1; then
      w=$(MANWIDTH=80 man --warnings -l "$root/$page" 2>&1 >/dev/null)
      [ -z "$w" ] || report "$label: $page: man warns: $w"
    fi
  done

  b="$scratch/consumer-build-$label"
  if cmake -S "$scratch/consumer" -B "$b" -DCMAKE_PREFIX_PATH="$root" \
       -DCMAKE_CXX_COMPILER="$cxx" -DCMAKE_CXX_FLAGS="$flags" \
       -DCMAKE_EXE_LINKER_FLAGS="$flags" > "$b.log" 2>&1 &&
     cmake --build "$b" >> "$b.log" 2>&1; then
    "$b/hello" > "$scratch/got" 2>&1 || report "$label: find_package program failed"
    cmp -s "$scratch/want" "$scratch/got" ||
      report "$label: find_package program wrote $(od -c "$scratch/got" | head -3)"
  else
    report "$label: building with find_package(gedcom) failed"; tail -20 "$b.log"
  fi

  pc="$root/$libdir/pkgconfig"
  if cf=$(PKG_CONFIG_PATH="$pc" pkg-config --cflags gedcom) &&
     lf=$(PKG_CONFIG_PATH="$pc" pkg-config --libs gedcom); then
    # shellcheck disable=SC2086
    if "$cxx" -std=c++20 $flags $cf "$scratch/consumer/hello.cpp" $lf \
         -o "$scratch/hello-pc-$label" > "$scratch/pc.log" 2>&1; then
      "$scratch/hello-pc-$label" > "$scratch/got" 2>&1 || report "$label: pkg-config program failed"
      cmp -s "$scratch/want" "$scratch/got" ||
        report "$label: pkg-config program wrote $(od -c "$scratch/got" | head -3)"
    else
      report "$label: building with pkg-config flags '$cf' '$lf' failed"; tail -20 "$scratch/pc.log"
    fi
  else
    report "$label: pkg-config does not know gedcom under $pc"
  fi
}

# 1. cmake --install of the build under test into a prefix of our choice.
if cmake --install "$build" --prefix "$scratch/p1" > "$scratch/p1.log" 2>&1; then
  check_prefix cmake-install "$scratch/p1"
else
  report "cmake --install failed"; tail -20 "$scratch/p1.log"
fi

# 2. A fresh configure with an install prefix, then make install; then the
#    same installation staged under DESTDIR, found where it was staged.
b2="$scratch/b2"
if cmake -S "$src" -B "$b2" -G "Unix Makefiles" -DCMAKE_BUILD_TYPE=Release \
     -DCMAKE_INSTALL_PREFIX="$scratch/p2" -DGEDCOM_TESTS=OFF \
     -DCMAKE_CXX_COMPILER="$cxx" -DGEDCOM_SANITIZE="${sanitize:-OFF}" -DGEDCOM_TSAN="${tsan:-OFF}" \
     -DCMAKE_INSTALL_LIBDIR="$libdir" > "$b2.log" 2>&1 &&
   make -C "$b2" -j4 install >> "$b2.log" 2>&1; then
  check_prefix make-install "$scratch/p2"
  if make -C "$b2" install DESTDIR="$scratch/stage" >> "$b2.log" 2>&1; then
    check_prefix destdir "$scratch/stage$scratch/p2"
  else
    report "make install DESTDIR failed"; tail -20 "$b2.log"
  fi
else
  report "configure or make install with a prefix failed"; tail -20 "$b2.log"
fi

[ $fail = 0 ] && echo "install: every installation complete and usable"
exit $fail
