# The front door: `make run` starts the program, `make test` builds and runs the whole suite
# (`make test-load`: the same on a machine kept busy).
# Both install the Debian packages they need first (scripts/install-deps).

PRESET ?= release
BUILD = build/$(PRESET)

.PHONY: run test test-load build deps clean deb windows

deps:
	@scripts/install-deps

build: deps
	cmake --preset $(PRESET) >/dev/null
	cmake --build --preset $(PRESET)

# The Windows program, cross-compiled: build/windows/screenmodes.exe (one file; copy it to Windows).
windows: deps
	cmake --preset windows >/dev/null
	cmake --build --preset windows

run: build
	scripts/run $(BUILD)

test: deps
	scripts/test-all

# The same suite beside one busy loop per processor, as on a loaded build machine (for developers).
test-load: deps
	scripts/test-under-load

# The Debian package, unsigned, into build/deb/: sudo apt install ./build/deb/screenmodes_*.deb
deb: deps
	scripts/build-deb

clean:
	rm -rf build
