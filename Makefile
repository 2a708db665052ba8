# Build, run, test, install and package the two programs. Every target first
# installs the Debian packages that the build needs when they are missing.
# `make help` lists the targets.

BUILD         := build
ASAN_BUILD    := build-asan
RELEASE_BUILD := build-release
JOBS          := $(shell nproc 2>/dev/null || echo 2)
PACKAGES      := cmake ninja-build g++ pkg-config libgtest-dev libgmock-dev libbenchmark-dev \
                 libvterm-dev libsdl2-dev libncurses-dev ncurses-term python3 mandoc groff-base clang-format dpkg-dev file \
                 clang libclang-rt-14-dev zlib1g-dev console-setup-linux xvfb xdotool libx11-dev socat \
                 inetutils-telnetd inetutils-telnet
# Only for `make test-linux-console`: QEMU, the Debian kernel it boots, the
# root file system's maker, the console-setup fonts.
LINUX_CONSOLE_PACKAGES := qemu-system-x86 linux-image-amd64 mmdebstrap kbd console-setup-linux
# Only for tools/screenshots.sh and tools/window_screenshots.sh, which make the README's pictures.
PICTURE_PACKAGES := xvfb xterm xfonts-base xdotool imagemagick
# The terminal matrix (tests/terminals/matrix.py): the terminals, the virtual
# display and its tools, the font every terminal is given, numpy for the pixels.
TERMINAL_PACKAGES := xterm rxvt-unicode stterm mlterm alacritty kitty konsole xfce4-terminal zutty tmux \
                 xvfb xdotool x11-utils imagemagick fonts-dejavu-core python3 python3-numpy ncurses-term
# `make test-terminals` runs on this X display (Xvfb), and only these terminals when given (TERMINALS=xterm,kitty).
TERMINALS_DISPLAY ?= :20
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

.PHONY: all help deps build crewapp zindle test test-plain test-asan test-linux-console test-terminals bench release install uninstall deb \
        format format-check pictures clean fuzz fuzz-build fuzz-check web web-deps test-web bench-web

all: build

help:
	@echo "make build         build everything (build/bin/crewapp, build/bin/zindle)"
	@echo "make crewapp       build and start crewapp here (ARGS=... for its options)"
	@echo "make zindle        build and start zindle here (ARGS=... for its options)"
	@echo "make test          every test, plain, a short run of each fuzz target, then under ASan + UBSan"
	@echo "make test-plain    every test in the plain build only"
	@echo "make test-asan     every test under ASan + UBSan only"
	@echo "make test-terminals both programs in ten real terminals under Xvfb (TERMINALS=xterm,kitty for some)"
	@echo "make bench         the benchmarks (the web page's too, once make web has built it)"
	@echo "make web           both programs on a web page: the static folder $(WEB_BUILD)/site"
	@echo "make test-linux-console  both programs on the Linux text console of a Debian kernel in QEMU"
	@echo "make test-web      the web page in headless Chromium against headless runs"
	@echo "make fuzz          every fuzz target for FUZZ_SECONDS (default 60); executions and findings"
	@echo "make release       the release build that install and deb use"
	@echo "make install       install into PREFIX (default /usr/local); DESTDIR honoured"
	@echo "make uninstall     remove what the last install installed"
	@echo "make deb           the Debian package, crewapp_<version>_<arch>.deb, here"
	@echo "make format        reformat every C++ file with .clang-format"
	@echo "make format-check  check the format without changing anything"
	@echo "make pictures      regenerate the README's screenshots under docs/"
	@echo "make clean         remove the build folders"

# Installs what is missing of the packages given: as root directly, else
# through sudo; without sudo it names the command to run as root and stops.
define install-packages
	@missing=$$(for p in $(1); do \
	    dpkg-query -W -f='$${Status}\n' $$p 2>/dev/null | grep -q 'ok installed' || echo $$p; done); \
	[ -z "$$missing" ] && exit 0; \
	if [ "$$(id -u)" = 0 ]; then run=; \
	elif command -v sudo >/dev/null 2>&1; then run=sudo; \
	else echo "Missing Debian packages; as root, run: apt-get install" $$missing >&2; exit 1; fi; \
	echo "Installing:" $$missing; \
	$$run apt-get update -qq && \
	DEBIAN_FRONTEND=noninteractive $$run apt-get install -y -qq $$missing >/dev/null
endef

deps:
	$(call install-packages,$(PACKAGES))

$(BUILD)/build.ninja: | deps
	@cmake -S . -B $(BUILD) $(CMAKE_ARGS) >/dev/null

build: deps $(BUILD)/build.ninja
	@cmake --build $(BUILD) -j $(JOBS)

# The program's own report (a run-time error, ^C) is all a person needs:
# its exit status does not become an error line of make's.
crewapp: build
	@./$(BUILD)/bin/crewapp $(ARGS) || :

zindle: build
	@./$(BUILD)/bin/zindle $(ARGS) || :

$(ASAN_BUILD)/build.ninja: | deps
	@cmake -S . -B $(ASAN_BUILD) $(CMAKE_ARGS) -DAPPGEN_SANITIZE=ON >/dev/null

test-plain: build
	@cd $(BUILD) && { ctest -j $(JOBS) --output-on-failure; echo $$? >.ctest-status; } | $(CTEST_SHORT); \
	    exit $$(cat .ctest-status)

test-asan: deps $(ASAN_BUILD)/build.ninja
	@cmake --build $(ASAN_BUILD) -j $(JOBS)
	@cd $(ASAN_BUILD) && { ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
	    ctest -j $(JOBS) --output-on-failure; echo $$? >.ctest-status; } | $(CTEST_SHORT); \
	    exit $$(cat .ctest-status)

# Every test in a plain build, each fuzz target over its seed corpus and a
# few seconds more, then every test again under the sanitizers; ctest's
# summary line of the sanitizer run closes the output.
test: $(if $(filter on,$(FORMAT_CHECK)),format-check) test-plain fuzz-check test-asan

# Both programs on a Debian kernel's text console in QEMU, compared with
# their headless runs; the root file system is kept in the build folder.
test-linux-console: build
	$(call install-packages,$(LINUX_CONSOLE_PACKAGES))
	@python3 tests/linux_console/run_suite.py $(BUILD)

# Both programs in real terminal emulators on a virtual display; the README's
# table of terminals is rewritten from the run (a full run only).
test-terminals: build
	$(call install-packages,$(TERMINAL_PACKAGES))
	@/usr/bin/python3 tests/terminals/matrix.py --bin $(BUILD)/bin --display $(TERMINALS_DISPLAY) \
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
WEB_ENV      := NODE_PATH=/usr/share/nodejs
WEB_PYTHON   := /usr/bin/python3
FONT_TABLE   := $(CURDIR)/$(BUILD)/generated/vga/vga_font_data.inc

web-deps:
	$(call install-packages,$(WEB_PACKAGES))

$(WEB_BUILD)/build.ninja: | web-deps
	@$(WEB_ENV) emcmake cmake -S . -B $(WEB_BUILD) -G Ninja -DCMAKE_BUILD_TYPE=Release \
	    -DAPPGEN_FONT_TABLE=$(FONT_TABLE) >/dev/null

web: deps web-deps $(BUILD)/build.ninja
	@cmake --build $(BUILD) -j $(JOBS) --target console_vga
	@$(MAKE) --no-print-directory $(WEB_BUILD)/build.ninja
	@$(WEB_ENV) cmake --build $(WEB_BUILD) -j $(JOBS)
	@echo "The page: $(WEB_BUILD)/site/ (index.html, crewapp.html, zindle.html)"

test-web: web
	@cmake --build $(BUILD) -j $(JOBS) --target web_reference
	@WEB_SITE=$(WEB_BUILD)/site WEB_REFERENCE=$(BUILD)/bin/web_reference $(WEB_PYTHON) tests/web/web_test.py

bench-web: web
	@$(WEB_PYTHON) bench/bench_web.py $(WEB_BUILD)/site

# Installing and packaging use a release build without the tests.
release: deps
	@cmake -S . -B $(RELEASE_BUILD) -G Ninja -DCMAKE_BUILD_TYPE=Release -DAPPGEN_TESTS=OFF \
	    -DCMAKE_INSTALL_PREFIX=$(PREFIX) >/dev/null
	@cmake --build $(RELEASE_BUILD) -j $(JOBS)

install: release
	@DESTDIR="$(DESTDIR)" cmake --build $(RELEASE_BUILD) --target install

# Removes the files that the install manifest of the last install lists
# (under DESTDIR, as given to that install), then the documentation folder
# when that is left empty.
uninstall:
	@manifest=$(RELEASE_BUILD)/install_manifest.txt; \
	[ -f "$$manifest" ] || { echo "Nothing to uninstall: no $$manifest" >&2; exit 1; }; \
	while IFS= read -r file || [ -n "$$file" ]; do \
	    target="$(DESTDIR)$$file"; \
	    [ -e "$$target" ] || [ -L "$$target" ] || continue; \
	    echo "-- Removing: $$target"; rm -f "$$target"; \
	    case "$$file" in */doc/crewapp/*) docs=$$(dirname "$$target");; esac; \
	done <"$$manifest"; \
	[ -z "$$docs" ] || rmdir "$$docs" 2>/dev/null || :

deb: release
	@cd $(RELEASE_BUILD) && { cpack -G DEB >cpack.log 2>&1 || { cat cpack.log >&2; exit 1; }; }
	@cp $(RELEASE_BUILD)/package/*.deb .
	@ls -1 *.deb

format:
	@clang-format -i $(FORMAT_FILES)

format-check:
	@clang-format --dry-run -Werror $(FORMAT_FILES)

pictures: build
	$(call install-packages,$(PICTURE_PACKAGES))
	@tools/screenshots.sh $(BUILD)/bin docs
	@tools/window_screenshots.sh $(BUILD)/bin docs
	@$(MAKE) --no-print-directory web
	@cmake --build $(BUILD) -j $(JOBS) --target web_reference
	@WEB_REFERENCE=$(BUILD)/bin/web_reference $(WEB_PYTHON) tools/web_screenshots.py $(WEB_BUILD)/site docs

# libFuzzer targets (tests/fuzz), built with clang++ in their own folder.
FUZZ_BUILD   := build-fuzz
FUZZ_SECONDS ?= 60
FUZZ_TARGETS := key_decoder ansi screen_encoder editor crewapp zindle

$(FUZZ_BUILD)/build.ninja: | deps
	@cmake -S . -B $(FUZZ_BUILD) $(CMAKE_ARGS) -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
	    -DAPPGEN_FUZZ=ON >/dev/null

fuzz-build: deps $(FUZZ_BUILD)/build.ninja
	@cmake --build $(FUZZ_BUILD) -j $(JOBS) --target $(addprefix fuzz_,$(FUZZ_TARGETS))

# Each target for FUZZ_SECONDS (all at once); prints executions and findings.
fuzz: fuzz-build
	@tools/run_fuzz.sh $(FUZZ_BUILD) $(FUZZ_SECONDS) $(FUZZ_TARGETS)

fuzz-check: fuzz-build
	@tools/run_fuzz.sh $(FUZZ_BUILD) 5 $(FUZZ_TARGETS)

clean:
	rm -rf $(BUILD) $(ASAN_BUILD) $(RELEASE_BUILD) $(FUZZ_BUILD) $(WEB_BUILD)
