# make run   installs what the programs need, builds them, and starts the window
# make test  installs what the tests need, builds, and runs every test
# make sanitize-test  the same tests built with AddressSanitizer and UBSan
# make package  the Debian packages tavrin_<version>_<arch>.deb (the window) and
#               tavrin-cli_<version>_<arch>.deb (the programs without Qt), in
#               Release, checked by lintian
# make fuzz-test  the fuzz targets built with clang, each run for FUZZ_SECONDS
# make windows  tavrin-program.exe for Windows, cross-built and static, and its zip
# make windows-test  the same cross build's tests under wine, COM ports on pseudo-terminals

# What building and running the program needs; a display server only where
# there is no display.
RUN_PACKAGES := cmake ninja-build g++ make qt6-base-dev qt6-l10n-tools libgl-dev fonts-wqy-microhei nlohmann-json3-dev
ifeq ($(DISPLAY)$(WAYLAND_DISPLAY),)
RUN_PACKAGES += xvfb xauth
endif
TEST_PACKAGES := cmake ninja-build g++ make qt6-base-dev qt6-l10n-tools libgl-dev fonts-wqy-microhei nlohmann-json3-dev \
                 libgtest-dev libgmock-dev libbenchmark-dev xvfb xauth \
                 dpkg-dev file desktop-file-utils appstream lintian bash-completion man-db mandoc strace clang-format \
                 dbus-daemon at-spi2-core python3-pyatspi
PACKAGE_PACKAGES := cmake ninja-build g++ make qt6-base-dev qt6-l10n-tools libgl-dev nlohmann-json3-dev dpkg-dev file \
                    lintian
FUZZ_PACKAGES := cmake ninja-build clang libclang-rt-14-dev make qt6-base-dev qt6-l10n-tools libgl-dev nlohmann-json3-dev
# The cross compiler (its POSIX-threads flavour, for std::thread), the JSON
# library (header-only, taken from Debian's own folder), zip for the package;
# the tests add GoogleTest's source and wine.
WINDOWS_PACKAGES := cmake ninja-build make g++-mingw-w64-x86-64-posix binutils-mingw-w64-x86-64 nlohmann-json3-dev zip
WINDOWS_TEST_PACKAGES := $(WINDOWS_PACKAGES) googletest wine64 python3

BUILD ?= build
SAN_BUILD ?= build-sanitize
PACKAGE_BUILD ?= build-package
FUZZ_BUILD ?= build-fuzz
WINDOWS_BUILD ?= build-windows
WINDOWS_TEST_BUILD ?= build-windows-test
# How long each fuzz target runs in fuzz-test: long enough to get past the
# seeds into odd input, short enough for CI.
FUZZ_SECONDS ?= 60
# The largest input a fuzz target is given: a preset file, a hex text or a
# stretch of a line as long as the ones that cost time and memory, far past
# libFuzzer's own 4 KB.
FUZZ_MAX_LEN ?= 409600
FUZZ_TARGETS := hex_codec preset_reader frame_decoder controller_session
JOBS ?= $(shell nproc)
# Warnings stop the build in the tests' builds, never in the program's alone.
WERROR ?= OFF

.PHONY: run test sanitize-test fuzz-test bench package windows windows-test clean

# install-missing PACKAGES...: installs those of the packages not installed yet.
define install-missing
	@missing=$$(for p in $(1); do \
	    dpkg-query -W -f='$${Status}\n' $$p 2>/dev/null | grep -q '^install ok installed$$' || echo $$p; \
	  done); \
	if [ -n "$$missing" ]; then \
	  echo "Installing:" $$missing; \
	  if [ "$$(id -u)" -ne 0 ]; then SUDO=sudo; fi; \
	  $$SUDO apt-get update -qq && \
	  DEBIAN_FRONTEND=noninteractive $$SUDO apt-get install -y -qq --no-install-recommends $$missing; \
	fi
endef

# Without a display the window opens on a virtual display, so the command
# still starts the program on a bare machine; stop it with Ctrl+C. The program
# opens COM1, which is /dev/ttyS0: where that is the kernel's console (a
# virtual machine or a headless server), it runs with a pseudo-terminal in
# place of COM1 if the shared with-virtual-com1 tool is there, and otherwise
# does not start, rather than take over the console.
VIRTUAL_COM1 ?= $(abspath ../shared/tools/with-virtual-com1)

# Builds the programs alone, into $(BUILD)/bin where they share the
# Save.ini beside them. A build folder made here leaves the tests out and is
# Release, optimised as the packages are, without the debugging information
# that makes compiling a fifth longer; one made by `make test` is used as it
# is. The window starts as soon as it is built: tavrin-program and
# tavrin-controller, which it does not need, are built meanwhile at a lower
# priority (their output in $(BUILD)/programs.log), and the command ends when
# the window has closed and they are built, with the window's exit status.
# Ctrl+C stops both, the window as closing it does.
run:
	$(call install-missing,$(RUN_PACKAGES))
	@[ -f $(BUILD)/build.ninja ] || cmake -S . -B $(BUILD) -G Ninja \
	  -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF
	cmake --build $(BUILD) -j $(JOBS) --target Tavrin
	@launch="$(BUILD)/bin/tavrin"; \
	if grep -qw ttyS0 /sys/class/tty/console/active 2>/dev/null; then \
	  if [ -x "$(VIRTUAL_COM1)" ]; then \
	    echo "/dev/ttyS0 is this machine's console: COM1 is a pseudo-terminal for this run."; \
	    launch="$(VIRTUAL_COM1) -- $$launch"; \
	  else \
	    echo "/dev/ttyS0 (COM1) is this machine's console; not starting the program on it." >&2; \
	    cmake --build $(BUILD) -j $(JOBS) --target tavrin-program tavrin-controller; \
	    exit 1; \
	  fi; \
	fi; \
	if [ -z "$$DISPLAY$$WAYLAND_DISPLAY" ]; then \
	  echo "No display found: starting on a virtual display (xvfb-run)."; \
	  launch="xvfb-run -a $$launch"; \
	fi; \
	log="$(BUILD)/programs.log"; \
	echo "Starting the window; tavrin-program and tavrin-controller are built meanwhile ($$log)."; \
	env --default-signal=INT nice -n 10 \
	  cmake --build $(BUILD) -j $(JOBS) --target tavrin-program tavrin-controller >"$$log" 2>&1 & \
	programs=$$!; \
	trap 'interrupted=1' INT; \
	$$launch; status=$$?; \
	if kill -0 $$programs 2>/dev/null && [ -z "$$interrupted" ]; then \
	  echo "The window has closed; tavrin-program and tavrin-controller are still being built ($$log)."; \
	fi; \
	if ! wait $$programs && [ -z "$$interrupted" ]; then \
	  tail -n 20 "$$log" >&2; \
	  echo "tavrin-program and tavrin-controller did not build: see $$log" >&2; \
	  [ "$$status" -ne 0 ] || status=1; \
	fi; \
	exit $$status

test:
	$(call install-missing,$(TEST_PACKAGES))
	cmake -S . -B $(BUILD) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DBUILD_TESTING=ON -DTAVRIN_WERROR=ON
	cmake --build $(BUILD) -j $(JOBS)
	cd $(BUILD) && QT_QPA_PLATFORM=offscreen ctest --output-on-failure -j $(JOBS)

sanitize-test:
	$(call install-missing,$(TEST_PACKAGES))
	cmake -S . -B $(SAN_BUILD) -G Ninja -DCMAKE_BUILD_TYPE=Debug -DTAVRIN_SANITIZE=ON \
	  -DBUILD_TESTING=ON -DTAVRIN_WERROR=ON
	cmake --build $(SAN_BUILD) -j $(JOBS)
	cd $(SAN_BUILD) && QT_QPA_PLATFORM=offscreen \
	  ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
	  ctest --output-on-failure -j $(JOBS)

# Each target starts from its seeds in fuzz/corpus, which it only reads: what
# it finds on the way goes to a scratch folder, and a crash or sanitizer
# report fails the command, leaving the input that caused it in $(FUZZ_BUILD).
fuzz-test:
	$(call install-missing,$(FUZZ_PACKAGES))
	CC=clang CXX=clang++ cmake -S . -B $(FUZZ_BUILD) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
	  -DBUILD_TESTING=OFF -DTAVRIN_FUZZ=ON -DTAVRIN_WERROR=ON
	cmake --build $(FUZZ_BUILD) -j $(JOBS) --target $(addprefix fuzz_,$(FUZZ_TARGETS))
	@seeds=$$(mktemp -d) || exit 1; \
	for target in $(FUZZ_TARGETS); do mkdir "$$seeds/$$target"; done; \
	fuzz/large_seeds.sh "$$seeds/hex_codec" "$$seeds/preset_reader" "$$seeds/frame_decoder" \
	  "$$seeds/controller_session" || { rm -rf "$$seeds"; exit 1; }; \
	for target in $(FUZZ_TARGETS); do \
	  scratch=$$(mktemp -d) || exit 1; \
	  echo "== fuzz_$$target for $(FUZZ_SECONDS) s"; \
	  log=$(FUZZ_BUILD)/fuzz_$$target.log; \
	  (cd $(FUZZ_BUILD) && ./fuzz/fuzz_$$target -max_total_time=$(FUZZ_SECONDS) -max_len=$(FUZZ_MAX_LEN) \
	    -print_final_stats=1 "$$scratch" $(CURDIR)/fuzz/corpus/$$target "$$seeds/$$target") > $$log 2>&1; \
	  status=$$?; rm -rf "$$scratch"; tail -n 12 $$log; \
	  [ "$$status" -eq 0 ] || { rm -rf "$$seeds"; echo "fuzz_$$target failed (status $$status)" >&2; exit 1; }; \
	done; \
	rm -rf "$$seeds"

bench:
	$(call install-missing,$(TEST_PACKAGES))
	cmake -S . -B $(BUILD) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DBUILD_TESTING=ON -DTAVRIN_BENCHMARKS=ON
	cmake --build $(BUILD) -j $(JOBS)
	@for b in $(BUILD)/bench/bench_*; do [ -x "$$b" ] && echo "== $$b" && "$$b"; done

# Built with Debian's own compiler flags, with every hardening option (bindnow
# as well), on top of a Release build, as a Debian package build would be;
# lintian at every level must find nothing in either package (an unused
# spelling override aside: see packaging/lintian_check.sh).
package: export DEB_BUILD_MAINT_OPTIONS := hardening=+all
package:
	$(call install-missing,$(PACKAGE_PACKAGES))
	CXXFLAGS="$$(dpkg-buildflags --get CXXFLAGS) $$(dpkg-buildflags --get CPPFLAGS)" \
	LDFLAGS="$$(dpkg-buildflags --get LDFLAGS)" \
	  cmake -S . -B $(PACKAGE_BUILD) -G Ninja -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF \
	  -DCMAKE_INSTALL_PREFIX=/usr -DTAVRIN_WERROR=$(WERROR)
	cmake --build $(PACKAGE_BUILD) -j $(JOBS)
	rm -f $(PACKAGE_BUILD)/tavrin_*.deb $(PACKAGE_BUILD)/tavrin-cli_*.deb
	cd $(PACKAGE_BUILD) && cpack -G DEB
	packaging/lintian_check.sh $(PACKAGE_BUILD)/tavrin-cli_*.deb $(PACKAGE_BUILD)/tavrin_*.deb
	@ls $(PACKAGE_BUILD)/tavrin-cli_*.deb $(PACKAGE_BUILD)/tavrin_*.deb

# The DLLs a program on a bare Windows 10 has; the static link leaves only these.
WINDOWS_SYSTEM_DLLS := KERNEL32 ADVAPI32 msvcrt ucrtbase SHELL32 ole32 USER32 WS2_32 bcrypt SETUPAPI
# check-system-dlls EXE: fails when EXE imports a DLL that is not the system's.
define check-system-dlls
	@headers=$$(x86_64-w64-mingw32-objdump -p $(1)) || exit 1; \
	dlls=$$(echo "$$headers" | sed -n 's/^.*DLL Name: \(.*\)\.dll$$/\1/p'); \
	echo "$(notdir $(1)) imports:" $$dlls; \
	[ -n "$$dlls" ] || { echo "$(1) imports no DLL at all: not a program of this build" >&2; exit 1; }; \
	for dll in $$dlls; do \
	  case " $(WINDOWS_SYSTEM_DLLS) " in *" $$dll "*) ;; \
	    *) case $$dll in api-ms-win-*) ;; *) echo "$$dll.dll is not a system DLL" >&2; exit 1;; esac;; \
	  esac; \
	done
endef

windows:
	$(call install-missing,$(WINDOWS_PACKAGES))
	cmake -S . -B $(WINDOWS_BUILD) -G Ninja -DCMAKE_TOOLCHAIN_FILE=cmake/toolchain-mingw64.cmake \
	  -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF -DTAVRIN_WERROR=$(WERROR)
	cmake --build $(WINDOWS_BUILD) -j $(JOBS) --target tavrin-program windows_zip
	$(call check-system-dlls,$(WINDOWS_BUILD)/bin/tavrin-program.exe)
	@ls $(WINDOWS_BUILD)/tavrin-program-*-windows-x64.zip

# Wine links COM1 to /dev/ttyS0 by itself, and /dev/ttyS0 may be this
# machine's console: wine runs only inside with-virtual-com1, whose /dev/ttyS0
# is a pseudo-terminal (run_under_wine refuses anything else). The prefix is
# made once in the build folder and kept.
windows-test:
	$(call install-missing,$(WINDOWS_TEST_PACKAGES))
	@[ -x "$(VIRTUAL_COM1)" ] || { echo "$(VIRTUAL_COM1) is missing: wine is not run without it" >&2; exit 1; }
	cmake -S . -B $(WINDOWS_TEST_BUILD) -G Ninja -DCMAKE_TOOLCHAIN_FILE=cmake/toolchain-mingw64.cmake \
	  -DCMAKE_BUILD_TYPE=RelWithDebInfo -DBUILD_TESTING=ON -DTAVRIN_WERROR=ON
	cmake --build $(WINDOWS_TEST_BUILD) -j $(JOBS) --target all windows_zip
	$(call check-system-dlls,$(WINDOWS_TEST_BUILD)/bin/tavrin-program.exe)
	$(VIRTUAL_COM1) --log $(WINDOWS_TEST_BUILD)/com1.log -- env WINEPREFIX=$(abspath $(WINDOWS_TEST_BUILD))/wineprefix \
	  sh -c 'tests/windows/prepare_wine_prefix && cd $(WINDOWS_TEST_BUILD) && ctest --output-on-failure -j $(JOBS); \
	    status=$$?; /usr/lib/wine/wineserver -k >/dev/null 2>&1; exit $$status'

clean:
	rm -rf $(BUILD) $(SAN_BUILD) $(PACKAGE_BUILD) $(FUZZ_BUILD) $(WINDOWS_BUILD) $(WINDOWS_TEST_BUILD)
