# make run   installs what is missing, builds, and starts the program
# make test  installs what is missing, builds, and runs every test
# make sanitize-test  the same tests built with AddressSanitizer and UBSan

PACKAGES := cmake ninja-build g++ make qt6-base-dev libgl-dev fonts-wqy-microhei \
            libgtest-dev libgmock-dev libbenchmark-dev xvfb xauth
BUILD ?= build
SAN_BUILD ?= build-sanitize
JOBS ?= $(shell nproc)

.PHONY: deps configure build run test sanitize-test bench clean

deps:
	@missing=$$(for p in $(PACKAGES); do \
	    dpkg-query -W -f='$${Status}\n' $$p 2>/dev/null | grep -q '^install ok installed$$' || echo $$p; \
	  done); \
	if [ -n "$$missing" ]; then \
	  echo "Installing:" $$missing; \
	  if [ "$$(id -u)" -ne 0 ]; then SUDO=sudo; fi; \
	  $$SUDO apt-get update -qq && \
	  DEBIAN_FRONTEND=noninteractive $$SUDO apt-get install -y -qq --no-install-recommends $$missing; \
	fi

configure: deps
	@[ -f $(BUILD)/build.ninja ] || cmake -S . -B $(BUILD) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo

build: configure
	cmake --build $(BUILD) -j $(JOBS)

# Without a display the window opens on a virtual display, so the command
# still starts the program on a bare machine; stop it with Ctrl+C. The program
# opens COM1, which is /dev/ttyS0: where that is the kernel's console (a
# virtual machine or a headless server), it runs with a pseudo-terminal in
# place of COM1 if the shared with-virtual-com1 tool is there, and otherwise
# does not start, rather than take over the console.
VIRTUAL_COM1 ?= $(abspath ../shared/tools/with-virtual-com1)

run: build
	@launch="$(BUILD)/app/Tavrin"; \
	if grep -qw ttyS0 /sys/class/tty/console/active 2>/dev/null; then \
	  if [ -x "$(VIRTUAL_COM1)" ]; then \
	    echo "/dev/ttyS0 is this machine's console: COM1 is a pseudo-terminal for this run."; \
	    launch="$(VIRTUAL_COM1) -- $$launch"; \
	  else \
	    echo "/dev/ttyS0 (COM1) is this machine's console; not starting the program on it." >&2; \
	    exit 1; \
	  fi; \
	fi; \
	if [ -z "$$DISPLAY$$WAYLAND_DISPLAY" ]; then \
	  echo "No display found: starting on a virtual display (xvfb-run)."; \
	  launch="xvfb-run -a $$launch"; \
	fi; \
	exec $$launch

test: build
	cd $(BUILD) && QT_QPA_PLATFORM=offscreen ctest --output-on-failure -j $(JOBS)

sanitize-test: deps
	@[ -f $(SAN_BUILD)/build.ninja ] || cmake -S . -B $(SAN_BUILD) -G Ninja \
	  -DCMAKE_BUILD_TYPE=Debug -DTAVRIN_SANITIZE=ON
	cmake --build $(SAN_BUILD) -j $(JOBS)
	cd $(SAN_BUILD) && QT_QPA_PLATFORM=offscreen \
	  ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
	  ctest --output-on-failure -j $(JOBS)

bench: build
	@for b in $(BUILD)/bench/bench_*; do [ -x "$$b" ] && echo "== $$b" && "$$b"; done

clean:
	rm -rf $(BUILD) $(SAN_BUILD)
