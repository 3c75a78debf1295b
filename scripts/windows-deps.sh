#!/usr/bin/env bash
# Builds the libraries of the Windows program into a prefix of the build tree,
# from Debian's own source packages, with the mingw-w64 toolchain:
#   scripts/windows-deps.sh [PREFIX]      (default: build-windows/deps)
# SQLite, PCRE2, utf8proc, OpenSSL and libpq (from postgresql-15) come from
# `apt-get source` at the versions pinned below; each description file is
# checked against its pinned SHA-256 before dpkg-source unpacks it (which checks the tarballs against the description).
# The header-only libraries nlohmann-json and CLI11 are copied from their
# Debian packages. Debian's cpp-httplib package holds only the declarations
# (its code is a shared library for Linux), so the one-header form comes from
# the unpacked source package, with Debian's patches applied. Nothing is downloaded from anywhere else. A prefix
# that already holds this script's stamp for the same pins is left as it is.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
prefix=${1:-$root/build-windows/deps}
mkdir -p "$prefix"
prefix=$(cd "$prefix" && pwd)
jobs=${CORVANA_JOBS:-$(nproc)}
triple=x86_64-w64-mingw32

# package version sha256-of-the-.dsc
pins=(
  "sqlite3 3.40.1-2+deb12u2 ee3459ae9d00939741c7708fc1b8ce1bde12d8c3fb1dfa005bbbc8651d884e23"
  "pcre2 10.42-1 726dafe7a8d07332d4df61edf23f384ddb158b2b263846273d1103b6b9a7c176"
  "utf8proc 2.8.0-1 6ce2b0ab12fe7d0c3fd0a40d4eb886ae82bf6ea356e4db1a0a9f76582947625c"
  "cpp-httplib 0.11.4+ds-1+deb12u1 a4dde747bbde7cc9fa62cdf50d61140a0eaefb7f1383497ef2d48daf3bf5f9ec"
  "openssl 3.0.20-1~deb12u2 a614474a2773c23b10c0d65f4eccbcf93fdac4749afb7c26d76e1b0340154d3d"
  "postgresql-15 15.18-0+deb12u1 d940b57dd029ef0712212164410fcb51854c883f3fc0c3a11486acdfd2ca5947"
)
stamp="$prefix/.built"
wanted=$(printf '%s\n' "${pins[@]}" "$(sha256sum "$0" | cut -d' ' -f1)")
if [[ -f $stamp && "$(cat "$stamp")" == "$wanted" ]]; then
  echo "windows-deps: $prefix is up to date"
  exit 0
fi

cc=$triple-gcc-posix
launcher=()
if command -v ccache >/dev/null 2>&1; then
  export CCACHE_BASEDIR=$prefix CCACHE_NOHASHDIR=1
  launcher=(-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
  cc="ccache $cc"
fi

src="$prefix/src"
rm -rf "$src" "$prefix/include" "$prefix/lib"
mkdir -p "$src" "$prefix/include" "$prefix/lib/pkgconfig"

# Fetches and unpacks one pinned source package into $src/NAME.
unpack() {
  local name=$1 version=$2 sum=$3
  local dsc="${name}_${version#*:}.dsc"
  (cd "$src" && apt-get source --download-only "$name=$version" >/dev/null 2>"$src/$name.apt.log") || {
    cat "$src/$name.apt.log" >&2
    echo "windows-deps: cannot fetch the source of $name $version (is a deb-src entry in place? scripts/install-deps.sh adds one)" >&2
    exit 1
  }
  echo "$sum  $src/$dsc" | sha256sum -c --quiet - || { echo "windows-deps: $dsc does not match its pin" >&2; exit 1; }
  # Unsigned as far as this machine can tell (no Debian developer keys here):
  # the pinned checksum above stands in for the signature.
  (cd "$src" && dpkg-source -x "$dsc" "$name" >"$src/$name.unpack.log" 2>&1) || {
    cat "$src/$name.unpack.log" >&2
    exit 1
  }
}

for pin in "${pins[@]}"; do
  # shellcheck disable=SC2086
  unpack $pin
done

# Runs a build step with its output in LOG, shown (its end) when it fails.
logged() {
  local log=$1
  shift
  "$@" >"$log" 2>&1 || {
    tail -n 40 "$log" >&2
    echo "windows-deps: failed: $* (the whole output is in $log)" >&2
    exit 1
  }
}

# OpenSSL, for the TLS of libpq: its two libraries only (not its tests or its
# command-line program), static, without the legacy provider and loadable
# modules.
# Its configuration folder is the one of OpenSSL's own Windows builds
# (C:\Program Files\Common Files\SSL, writable by administrators only), not a
# folder of this build tree, which on Windows anyone could make: libpq loads
# the configuration file at its first TLS connection.
echo "windows-deps: openssl"
(
  cd "$src/openssl"
  ssldir='C:/Program Files/Common Files/SSL'
  logged configure.log ./Configure mingw64 no-shared no-tests no-module no-legacy \
    --prefix="$prefix" --libdir=lib --cross-compile-prefix=$triple- CC=gcc-posix
  # shellcheck disable=SC2086
  logged make.log make -j"$jobs" CC="$cc" OPENSSLDIR="$ssldir" ENGINESDIR="$ssldir/engines-3" \
    MODULESDIR="$ssldir/modules" build_libs
  logged install.log make install_dev
)

# libpq, PostgreSQL's client library, for the central database: configured
# for Windows from the release's own configure script (no bison or flex: the
# release carries what they make), then only the objects of libpq and its two
# helper libraries are compiled. On Windows, PostgreSQL's makefiles link libpq
# as a DLL; the static library is made here from the same objects. libpq
# brings its own few pthread functions for Windows (over critical sections,
# with its own mutex type); in the static library they are renamed, so that
# they neither clash with nor stand in for the toolchain's winpthreads, which
# the rest of the program uses. Its configure script, which runs some
# hundred test programs one by one, runs beside the other libraries' builds.
echo "windows-deps: libpq"
(
  cd "$src/postgresql-15"
  logged configure.log ./configure --host=$triple --without-readline --without-zlib --without-icu --without-ldap \
    --with-openssl CC="$cc" CFLAGS=-O2 CPPFLAGS="-I$prefix/include" LDFLAGS="-L$prefix/lib" \
    LIBS="-lcrypt32 -lws2_32 -lgdi32"
  logged headers.log make -C src/backend generated-headers
  logged port.log make -C src/port -j"$jobs" libpgport.a
  logged common.log make -C src/common -j"$jobs" libpgcommon.a
  printf 'corvana-objects: $(filter-out $(WIN32RES),$(OBJS))\n\t@echo $^ >objects.txt\n' >"$src/libpq-objects.mk"
  logged libpq.log make -C src/interfaces/libpq -j"$jobs" -f Makefile -f "$src/libpq-objects.mk" corvana-objects
  # shellcheck disable=SC2046
  (cd src/interfaces/libpq && $triple-ar rcs "$prefix/lib/libpq.a" $(cat objects.txt))
  for f in self getspecific setspecific mutex_init mutex_lock mutex_unlock; do
    echo "pthread_$f pq_pthread_$f"
  done >"$src/libpq-pthread.syms"
  $triple-objcopy --redefine-syms="$src/libpq-pthread.syms" "$prefix/lib/libpq.a"
  cp src/port/libpgport.a src/common/libpgcommon.a "$prefix/lib/"
  cp src/interfaces/libpq/libpq-fe.h src/include/postgres_ext.h src/include/pg_config_ext.h "$prefix/include/"
) &
libpq_job=$!
# A later step that fails leaves no build of libpq running behind it.
trap 'wait "$libpq_job" 2>/dev/null || true' EXIT

# SQLite: the one-file form is made by the package's own native tools (it is
# the same text for every platform), then compiled for Windows.
echo "windows-deps: sqlite3"
(
  mkdir -p "$src/sqlite3/native" && cd "$src/sqlite3/native"
  ../configure --disable-tcl >configure.log 2>&1
  make -j"$jobs" sqlite3.c >make.log 2>&1
  # shellcheck disable=SC2086
  $cc -O2 -DSQLITE_THREADSAFE=1 -DSQLITE_DEFAULT_FOREIGN_KEYS=0 -c sqlite3.c -o sqlite3.o
  $triple-ar rcs "$prefix/lib/libsqlite3.a" sqlite3.o
  cp sqlite3.h "$prefix/include/"
)

echo "windows-deps: pcre2"
cmake -S "$src/pcre2" -B "$src/pcre2/build-windows" -G Ninja \
  -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64-x86_64.cmake" "${launcher[@]}" \
  -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$prefix" -DBUILD_SHARED_LIBS=OFF \
  -DPCRE2_BUILD_PCRE2_8=ON -DPCRE2_BUILD_PCRE2_16=OFF -DPCRE2_BUILD_PCRE2_32=OFF -DPCRE2_SUPPORT_JIT=OFF \
  -DPCRE2_SUPPORT_UNICODE=ON -DPCRE2_BUILD_PCRE2GREP=OFF -DPCRE2_BUILD_TESTS=OFF >/dev/null
ninja -C "$src/pcre2/build-windows" -j "$jobs" install >/dev/null

echo "windows-deps: utf8proc"
cmake -S "$src/utf8proc" -B "$src/utf8proc/build-windows" -G Ninja \
  -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64-x86_64.cmake" "${launcher[@]}" \
  -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$prefix" -DBUILD_SHARED_LIBS=OFF >/dev/null
ninja -C "$src/utf8proc/build-windows" -j "$jobs" install >/dev/null

echo "windows-deps: header-only libraries"
cp -r /usr/include/nlohmann "$prefix/include/"
cp -r /usr/include/CLI "$prefix/include/"
cp "$src/cpp-httplib/httplib.h" "$prefix/include/"

# GoogleTest for the Windows test program, from Debian's googletest sources.
echo "windows-deps: googletest"
cmake -S /usr/src/googletest -B "$src/googletest-build" -G Ninja \
  -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64-x86_64.cmake" "${launcher[@]}" \
  -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$prefix" -DBUILD_GMOCK=OFF -Dgtest_disable_pthreads=OFF >/dev/null
ninja -C "$src/googletest-build" -j "$jobs" install >/dev/null

wait "$libpq_job" || exit 1

echo "$wanted" >"$stamp"
echo "windows-deps: done in $prefix"
