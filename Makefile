# Build, run, test, install and package the two programs. Every target first
# installs the Debian packages that the build needs when they are missing.
# `make help` lists the targets.

BUILD         := build
ASAN_BUILD    := build-asan
RELEASE_BUILD := build-release
JOBS          := $(shell nproc 2>/dev/null || echo 2)
# The Debian packages each target needs, in layers: the programs (what
# `make crewapp` installs), then what the tests add, the fuzz targets, the
# format check and the package. `make deps` installs all of them.
PROGRAM_PACKAGES := cmake ninja-build g++ pkg-config libsdl2-dev libncurses-dev zlib1g-dev console-setup-linux
TEST_PACKAGES    := $(PROGRAM_PACKAGES) libgtest-dev libgmock-dev libbenchmark-dev libvterm-dev libslang2-dev ncurses-term \
                    python3 mandoc groff-base xvfb xdotool libx11-dev socat inetutils-telnetd inetutils-telnet nodejs \
                    rsh-redone-client systemd
FUZZ_PACKAGES    := $(TEST_PACKAGES) clang libclang-rt-14-dev
FORMAT_PACKAGES  := clang-format
DEB_PACKAGES     := $(PROGRAM_PACKAGES) dpkg-dev file
PACKAGES         := $(sort $(FUZZ_PACKAGES) $(FORMAT_PACKAGES) $(DEB_PACKAGES))
# Only for tools/screenshots.sh and tools/window_screenshots.sh, which make the README's pictures.
PICTURE_PACKAGES := xvfb xterm xfonts-base xdotool imagemagick
# Only for `make test-fresh`: the minimal Debian systems, the pseudo-terminal driver, the package's check.
FRESH_PACKAGES   := mmdebstrap python3 lintian
# Only for `make test-linux-console`: QEMU, the Debian kernel it boots, the
# root file system's maker, the console-setup fonts.
LINUX_CONSOLE_PACKAGES := qemu-system-x86 linux-image-amd64 mmdebstrap kbd console-setup-linux
# The terminal matrix (tests/terminals/matrix.py): the terminals, the virtual
# display and its tools, the font every terminal is given, numpy for the pixels.
TERMINAL_PACKAGES := xterm rxvt-unicode stterm mlterm alacritty kitty konsole xfce4-terminal zutty tmux \
                 gnome-terminal dbus pterm screen openssh-server openssh-client \
                 xvfb xdotool x11-utils imagemagick fonts-dejavu-core python3 python3-numpy ncurses-term
# `make test-terminals` runs only these terminals when given (TERMINALS=xterm,kitty); its X display
# (Xvfb) is any free one, or the first free one of XVFB_DISPLAYS=first-last as for every suite.
TERMINALS     ?=
CMAKE_ARGS    := -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
PREFIX        ?= /usr/local
DESTDIR       ?=
# Arguments for `make crewapp` and `make zindle`, e.g. ARGS=--colors=16.
ARGS          ?=
# `make test` first checks that every C++ file follows .clang-format;
# FORMAT_CHECK=off skips that check.
FORMAT_CHECK  ?= on
FORMAT_FILES   = $(shell git ls-files '*.cpp' '*.h' 2>/dev/null)
# ctest's progress shortened to 80 columns; ctest's exit status kept.
CTEST_SHORT   := awk -f $(CURDIR)/tools/ctest_lines.awk

.PHONY: all help deps programs build crewapp zindle test test-plain test-asan test-linux-console test-terminals \
        bench release install uninstall deb format format-check pictures clean fuzz fuzz-build fuzz-check \
        test-fresh web web-deps web-test-deps test-web bench-web program-packages test-packages fuzz-packages \
        format-packages deb-packages

all: build

help:
	@echo "make crewapp       build the two programs and start crewapp here (ARGS=... for its options)"
	@echo "make zindle        build the two programs and start zindle here (ARGS=... for its options)"
	@echo "make programs      build only the two programs and their SDL module (build/bin/crewapp, ...)"
	@echo "make build         build everything: the programs, the tests and the benchmarks"
	@echo "make test          the format check, every test, a short run of each fuzz target, every test"
	@echo "                   under ASan + UBSan; one closing line for the whole run"
	@echo "make test-plain    every test in the plain build only"
	@echo "make test-asan     every test under ASan + UBSan only"
	@echo "make test-fresh    the README's commands in fresh minimal Debian systems, and the package (root)"
	@echo "make test-terminals both programs in real terminals, ssh, tmux and screen under Xvfb (TERMINALS=xterm,kitty for some)"
	@echo "make bench         the benchmarks (the web page's too, once make web has built it)"
	@echo "make web           both programs on a web page: the static folder $(WEB_BUILD)/site"
	@echo "make test-linux-console  both programs on the Linux text console of a Debian kernel in QEMU"
	@echo "make test-web      the web page in Chromium (and an emulated phone), WebKitGTK and Firefox against headless runs"
	@echo "make fuzz          every fuzz target for FUZZ_SECONDS (default 60); executions and findings"
	@echo "make deps          install at once the packages of the build, the tests, fuzzing and make deb"
	@echo "make release       the release build that install and deb use"
	@echo "make install       install into PREFIX (default /usr/local); DESTDIR honoured"
	@echo "make uninstall     remove what make install put into PREFIX (and DESTDIR), given the same"
	@echo "make deb           the Debian package, crewapp_<version>_<arch>.deb, here"
	@echo "make deb ARCH=arm64  the package for another processor: arm64 or armhf (cross compilers)"
	@echo "make test-arm      the plain tests for arm64 under QEMU, both ARM packages in fresh systems (root)"
	@echo "make format        reformat every C++ file with .clang-format"
	@echo "make format-check  check the format without changing anything"
	@echo "make pictures      regenerate the README's screenshots under docs/"
	@echo "make clean         remove the build folders"

# Installs what is missing of the packages given: as root directly, else
# through sudo; without sudo it names the commands to run as root and stops.
# Recommended packages are left out, the list naming all that is needed,
# unless a second argument asks for them (for the suites whose lists were
# made with them).
APT_GET := apt-get -o DPkg::Lock::Timeout=600
define install-packages
	@missing=$$(for p in $(1); do \
	    dpkg-query -W -f='$${Status}\n' $$p 2>/dev/null | grep -q 'ok installed' || echo $$p; done); \
	[ -z "$$missing" ] && exit 0; \
	if [ "$$(id -u)" = 0 ]; then run=; \
	elif command -v sudo >/dev/null 2>&1; then run=sudo; \
	else echo "Missing Debian packages; as root, run:" >&2; \
	    echo "    apt-get update && apt-get install $(if $(2),,--no-install-recommends)" $$missing >&2; exit 1; fi; \
	echo "Installing:" $$missing; \
	$$run $(APT_GET) update -qq && \
	$$run env DEBIAN_FRONTEND=noninteractive $(APT_GET) install -y -qq $(if $(2),,--no-install-recommends) \
	    $$missing >/dev/null
endef

deps:
	$(call install-packages,$(PACKAGES))
program-packages:
	$(call install-packages,$(PROGRAM_PACKAGES))
test-packages:
	$(call install-packages,$(TEST_PACKAGES))
fuzz-packages:
	$(call install-packages,$(FUZZ_PACKAGES))
format-packages:
	$(call install-packages,$(FORMAT_PACKAGES))
deb-packages:
	$(call install-packages,$(DEB_PACKAGES))

# The build folder holds the programs alone until something needs the
# tests: `make programs` configures it without them (their packages need
# not be there), `make build` turns them on, and the programs built before
# are kept.
programs: program-packages
	@[ -f $(BUILD)/build.ninja ] || cmake -S . -B $(BUILD) $(CMAKE_ARGS) -DAPPGEN_TESTS=OFF >/dev/null
	@cmake --build $(BUILD) -j $(JOBS) --target crewapp zindle appgen_sdl

build: test-packages
	@[ -f $(BUILD)/build.ninja ] && grep -qx 'APPGEN_TESTS:BOOL=ON' $(BUILD)/CMakeCache.txt || \
	    cmake -S . -B $(BUILD) $(CMAKE_ARGS) -DAPPGEN_TESTS=ON >/dev/null
	@cmake --build $(BUILD) -j $(JOBS)

# The program's own report (a run-time error, ^C) is all a person needs:
# its exit status does not become an error line of make's.
crewapp: programs
	@./$(BUILD)/bin/crewapp $(ARGS) || :

zindle: programs
	@./$(BUILD)/bin/zindle $(ARGS) || :

$(ASAN_BUILD)/build.ninja: | test-packages
	@cmake -S . -B $(ASAN_BUILD) $(CMAKE_ARGS) -DAPPGEN_SANITIZE=ON >/dev/null

# ctest's output is kept in .ctest-log beside the results, for the closing
# line of `make test`.
test-plain: build
	@cd $(BUILD) && { ctest -j $(JOBS) --output-on-failure; echo $$? >.ctest-status; } | $(CTEST_SHORT) | \
	    tee .ctest-log; exit $$(cat .ctest-status)

test-asan: test-packages $(ASAN_BUILD)/build.ninja
	@cmake --build $(ASAN_BUILD) -j $(JOBS)
	@cd $(ASAN_BUILD) && { ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
	    ctest -j $(JOBS) --output-on-failure; echo $$? >.ctest-status; } | $(CTEST_SHORT) | \
	    tee .ctest-log; exit $$(cat .ctest-status)

# The format check, every test in a plain build, each fuzz target over its
# seed corpus and a few seconds more, then every test again under the
# sanitizers. Every step runs even when one before it failed; the last line
# sums up the whole run.
TEST_STEPS := $(if $(filter on,$(FORMAT_CHECK)),format-check) test-plain fuzz-check test-asan
test:
	$(call install-packages,$(FUZZ_PACKAGES) $(if $(filter on,$(FORMAT_CHECK)),$(FORMAT_PACKAGES)))
	@rm -f $(BUILD)/.ctest-log $(ASAN_BUILD)/.ctest-log $(FUZZ_BUILD)/.fuzz-log
	@results=; for step in $(TEST_STEPS); do \
	    $(MAKE) --no-print-directory $$step; results="$$results $$step=$$?"; done; \
	tools/test_summary.sh $(BUILD)/.ctest-log $(FUZZ_BUILD)/.fuzz-log $(ASAN_BUILD)/.ctest-log $$results

# Both programs on a Debian kernel's text console in QEMU, compared with
# their headless runs; the root file system is kept in the build folder.
test-linux-console: build
	$(call install-packages,$(LINUX_CONSOLE_PACKAGES),recommends)
	@python3 tests/linux_console/run_suite.py $(BUILD)

# Both programs in real terminal emulators on a virtual display; the README's
# table of terminals is rewritten from the run (a full run only).
test-terminals: build
	$(call install-packages,$(TERMINAL_PACKAGES),recommends)
	@/usr/bin/python3 tests/terminals/matrix.py --bin $(BUILD)/bin \
	    --out $(BUILD)/terminals --readme README.md $(if $(TERMINALS),--only $(TERMINALS))

bench: build
	@for b in $(BUILD)/bin/bench_*; do [ -x "$$b" ] && "$$b"; done
	@[ ! -f $(WEB_BUILD)/site/zindle.wasm ] || $(MAKE) --no-print-directory bench-web

# The web page: both programs built by Debian's emscripten into one static
# folder. The host build makes the font table that the web build embeds.
# Debian's emscripten runs its tools with node, which finds their modules
# in /usr/share/nodejs. Debian's python3 has Debian's selenium.
WEB_BUILD    := build-web
WEB_PACKAGES := emscripten chromium chromium-driver python3-selenium
# make test-web's other engines: WebKitGTK's MiniBrowser on a virtual display,
# Firefox over WebDriver BiDi.
WEB_TEST_PACKAGES := webkit2gtk-driver xvfb firefox-esr python3-websocket
WEB_ENV      := NODE_PATH=/usr/share/nodejs
WEB_PYTHON   := /usr/bin/python3
FONT_TABLE   := $(CURDIR)/$(BUILD)/generated/vga/vga_font_data.inc

web-deps:
	$(call install-packages,$(WEB_PACKAGES),recommends)

$(WEB_BUILD)/build.ninja: | web-deps
	@$(WEB_ENV) emcmake cmake -S . -B $(WEB_BUILD) -G Ninja -DCMAKE_BUILD_TYPE=Release \
	    -DAPPGEN_FONT_TABLE=$(FONT_TABLE) >/dev/null

web: programs web-deps
	@cmake --build $(BUILD) -j $(JOBS) --target console_vga
	@$(MAKE) --no-print-directory $(WEB_BUILD)/build.ninja
	@$(WEB_ENV) cmake --build $(WEB_BUILD) -j $(JOBS)
	@echo "The page: $(WEB_BUILD)/site/ (index.html, crewapp.html, zindle.html)"

web-test-deps:
	$(call install-packages,$(WEB_TEST_PACKAGES))

test-web: build web web-test-deps
	@cmake --build $(BUILD) -j $(JOBS) --target web_reference
	@WEB_SITE=$(WEB_BUILD)/site WEB_REFERENCE=$(BUILD)/bin/web_reference $(WEB_PYTHON) tests/web/web_test.py

bench-web: web
	@$(WEB_PYTHON) bench/bench_web.py $(WEB_BUILD)/site

# Installing and packaging use a release build without the tests.
release: program-packages
	@cmake -S . -B $(RELEASE_BUILD) -G Ninja -DCMAKE_BUILD_TYPE=Release -DAPPGEN_TESTS=OFF \
	    -DCMAKE_INSTALL_PREFIX=$(PREFIX) $(RELEASE_CMAKE_ARGS) >/dev/null
	@cmake --build $(RELEASE_BUILD) -j $(JOBS)

# Each install keeps its own manifest, named after where it went (DESTDIR
# and PREFIX), with a checksum of every file and the folders it made: the
# package build's staged install and other installs cannot replace it, and
# uninstall removes only the files that install wrote and that nothing has
# changed since, then those folders once they are empty. Which folders an
# install makes, a trial install into an empty folder shows first; a folder
# that an earlier install here made stays in the list.
MANIFESTS := .installed
MANIFEST   = $(MANIFESTS)/$(subst /,%,$(abspath $(DESTDIR)/$(PREFIX)))

install: release
	@trial=$$(mktemp -d) && trap 'rm -rf "$$trial"' EXIT && \
	DESTDIR="$$trial$(abspath $(DESTDIR))" cmake --install $(RELEASE_BUILD) >/dev/null && \
	made=$$(cd "$$trial" && find . -mindepth 1 -type d | cut -c 2- | \
	    while IFS= read -r folder; do [ -d "$$folder" ] || echo "$$folder"; done) && \
	DESTDIR="$(DESTDIR)" cmake --install $(RELEASE_BUILD) && \
	mkdir -p $(MANIFESTS) && \
	{ while IFS= read -r file || [ -n "$$file" ]; do sha256sum "$(DESTDIR)$$file"; \
	  done <$(RELEASE_BUILD)/install_manifest.txt; \
	  { [ ! -f "$(MANIFEST)" ] || sed -n 's/^folder //p' "$(MANIFEST)"; \
	    [ -z "$$made" ] || echo "$$made"; } | LC_ALL=C sort -u | sed 's/^/folder /'; \
	} >"$(MANIFEST).new" && mv "$(MANIFEST).new" "$(MANIFEST)"

# The folders go deepest first (a folder sorts before the ones inside it);
# rmdir leaves any that still hold something.
uninstall:
	@manifest="$(MANIFEST)"; \
	[ -f "$$manifest" ] || { echo "Nothing to uninstall: no make install into $(DESTDIR)$(PREFIX)" \
	    "from here (give the PREFIX and DESTDIR of the install)" >&2; exit 1; }; \
	while read -r sum file; do \
	    [ "$$sum" != folder ] || continue; \
	    [ -e "$$file" ] || continue; \
	    if [ "$$(sha256sum <"$$file" | cut -d ' ' -f 1)" = "$$sum" ]; then \
	        echo "-- Removing: $$file"; rm -f "$$file"; \
	    else echo "-- Kept, changed since the install: $$file"; fi; \
	done <"$$manifest"; \
	sed -n 's/^folder //p' "$$manifest" | LC_ALL=C sort -r | while IFS= read -r folder; do \
	    [ -d "$$folder" ] && rmdir "$$folder" 2>/dev/null && echo "-- Removing folder: $$folder"; :; \
	done; \
	rm -f "$$manifest"

deb: deb-packages release
	@cd $(RELEASE_BUILD) && { cpack -G DEB >cpack.log 2>&1 || { cat cpack.log >&2; exit 1; }; }
	@cp $(RELEASE_BUILD)/package/*.deb .
	@ls -1 *.deb

format: format-packages
	@clang-format -i $(FORMAT_FILES)

format-check: format-packages
	@clang-format --dry-run -Werror $(FORMAT_FILES)

pictures: build
	$(call install-packages,$(PICTURE_PACKAGES),recommends)
	@tools/screenshots.sh $(BUILD)/bin docs
	@tools/window_screenshots.sh $(BUILD)/bin docs
	@$(MAKE) --no-print-directory web
	@cmake --build $(BUILD) -j $(JOBS) --target web_reference
	@WEB_REFERENCE=$(BUILD)/bin/web_reference $(WEB_PYTHON) tools/web_screenshots.py $(WEB_BUILD)/site docs

# libFuzzer targets (tests/fuzz), built with clang++ in their own folder.
FUZZ_BUILD   := build-fuzz
FUZZ_SECONDS ?= 60
FUZZ_TARGETS := key_decoder ansi screen_encoder editor crewapp zindle

$(FUZZ_BUILD)/build.ninja: | fuzz-packages
	@cmake -S . -B $(FUZZ_BUILD) $(CMAKE_ARGS) -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
	    -DAPPGEN_FUZZ=ON >/dev/null

fuzz-build: fuzz-packages $(FUZZ_BUILD)/build.ninja
	@cmake --build $(FUZZ_BUILD) -j $(JOBS) --target $(addprefix fuzz_,$(FUZZ_TARGETS))

# Each target for FUZZ_SECONDS (all at once); prints executions and findings.
fuzz: fuzz-build
	@tools/run_fuzz.sh $(FUZZ_BUILD) $(FUZZ_SECONDS) $(FUZZ_TARGETS)

fuzz-check: fuzz-build
	@{ tools/run_fuzz.sh $(FUZZ_BUILD) 5 $(FUZZ_TARGETS); echo $$? >$(FUZZ_BUILD)/.fuzz-status; } | \
	    tee $(FUZZ_BUILD)/.fuzz-log; exit $$(cat $(FUZZ_BUILD)/.fuzz-status)

# The README's two commands as a newcomer types them, as root and as an
# ordinary user, in a fresh minimal Debian system; then the package
# installed into a second one. Needs root (chroot and mounts).
test-fresh:
	$(call install-packages,$(FRESH_PACKAGES))
	@if [ "$$(id -u)" = 0 ]; then tools/test_fresh.sh; else sudo tools/test_fresh.sh; fi

# --- Other processors: ARCH=arm64, ARCH=armhf ---------------------------
# `make deb ARCH=arm64` (or armhf) builds the package for another processor
# with Debian's cross compilers (crossbuild-essential-ARCH) against the
# target's multiarch -dev packages, the architecture added to dpkg first
# (cmake/debian-cross.cmake), in build-release-ARCH. The font table comes
# from this machine's own build, as for the web page. ARCH unset, or this
# machine's own, is the native build; so is an ARCH in the environment (a
# kernel build's, say): only make's command line names one.
CROSS_ARCHES := arm64 armhf
BUILD_ARCH   := $(shell dpkg --print-architecture 2>/dev/null)
CROSS_ARCH   := $(if $(filter command line,$(origin ARCH)),$(filter-out $(BUILD_ARCH),$(ARCH)))
CROSS_TOOLCHAIN = -DCMAKE_TOOLCHAIN_FILE=$(CURDIR)/cmake/debian-cross.cmake -DAPPGEN_DEB_ARCH=$(1)
# The target's libraries of the programs, and of the tests.
CROSS_PROGRAM_LIBS := libsdl2-dev libncurses-dev
CROSS_TEST_LIBS    := $(CROSS_PROGRAM_LIBS) zlib1g-dev libgtest-dev libgmock-dev libbenchmark-dev libvterm-dev \
                      libslang2-dev libx11-dev
cross-packages = crossbuild-essential-$(1) $(addsuffix :$(1),$(2))
ifneq ($(CROSS_ARCH),)
ifeq ($(filter $(CROSS_ARCH),$(CROSS_ARCHES)),)
$(error ARCH=$(ARCH): the packages are built for this machine ($(BUILD_ARCH), ARCH unset) or $(CROSS_ARCHES))
endif
RELEASE_BUILD      := build-release-$(CROSS_ARCH)
RELEASE_CMAKE_ARGS  = $(call CROSS_TOOLCHAIN,$(CROSS_ARCH)) -DAPPGEN_FONT_TABLE=$(FONT_TABLE)
release: cross-release-packages font-table
endif

# Adds the architectures given to dpkg's foreign ones where missing: as root,
# through sudo, or names the command to run as root and stops.
define add-architectures
	@for arch in $(1); do dpkg --print-foreign-architectures | grep -qx $$arch && continue; \
	if [ "$$(id -u)" = 0 ]; then dpkg --add-architecture $$arch; \
	elif command -v sudo >/dev/null 2>&1; then sudo dpkg --add-architecture $$arch; \
	else echo "Packages of $$arch are not installable yet; as root, run:" >&2; \
	    echo "    dpkg --add-architecture $$arch" >&2; exit 1; fi; done
endef

.PHONY: cross-release-packages font-table test-arm-packages test-arm test-arm-builds clean-cross

cross-release-packages:
	$(call add-architectures,$(CROSS_ARCH))
	$(call install-packages,$(call cross-packages,$(CROSS_ARCH),$(CROSS_PROGRAM_LIBS)))

font-table: programs
	@cmake --build $(BUILD) -j $(JOBS) --target console_vga

# `make test-arm`: the plain test suite cross-built for arm64 (build-arm64)
# and run under QEMU's user emulation, and both ARM packages installed and
# used in fresh minimal Debian systems of their processor, against this
# machine's own programs (tools/test_arm.sh). Needs root (binfmt_misc,
# chroot, mounts).
ARM_BUILD         := build-arm64
APPGEN_VERSION    := $(shell sed -n 's/^project.* VERSION \([0-9.]*\) .*/\1/p' CMakeLists.txt)
ARM_TEST_PACKAGES := $(TEST_PACKAGES) qemu-user-static binfmt-support arch-test mmdebstrap lintian

test-arm-packages:
	$(call add-architectures,arm64 armhf)
	$(call install-packages,$(ARM_TEST_PACKAGES) $(call cross-packages,arm64,$(CROSS_TEST_LIBS)) \
	    $(call cross-packages,armhf,$(CROSS_PROGRAM_LIBS)))

$(ARM_BUILD)/build.ninja: | test-arm-packages
	@cmake -S . -B $(ARM_BUILD) $(CMAKE_ARGS) $(call CROSS_TOOLCHAIN,arm64) -DAPPGEN_TESTS=ON >/dev/null

# The script makes the minimal systems while it runs test-arm-builds (as
# the user who started make); named through ARM_BUILDS, so that make -n
# only shows the line.
ARM_BUILDS = $(MAKE) --no-print-directory test-arm-builds
test-arm: test-arm-packages $(ARM_BUILD)/build.ninja
	@if [ "$$(id -u)" = 0 ]; then run= as=; else run=sudo as="sudo -u $$(id -un)"; fi; \
	$$run tools/test_arm.sh $(ARM_BUILD) $(BUILD)/bin crewapp_$(APPGEN_VERSION)_arm64.deb \
	    crewapp_$(APPGEN_VERSION)_armhf.deb -- $$as $(ARM_BUILDS)

test-arm-builds: programs
	@cmake --build $(ARM_BUILD) -j $(JOBS)
	@$(MAKE) --no-print-directory deb ARCH=arm64
	@$(MAKE) --no-print-directory deb ARCH=armhf

clean: clean-cross
clean-cross:
	rm -rf $(ARM_BUILD) $(addprefix build-release-,$(CROSS_ARCHES))

clean:
	rm -rf $(BUILD) $(ASAN_BUILD) $(RELEASE_BUILD) $(FUZZ_BUILD) $(WEB_BUILD)
