# The front door: `make run` starts the program, `make test` builds and runs the whole suite.
# Both install the Debian packages they need first (scripts/install-deps).

PRESET ?= release
BUILD = build/$(PRESET)

.PHONY: run test build deps clean deb

deps:
	@scripts/install-deps

build: deps
	cmake --preset $(PRESET) >/dev/null
	cmake --build --preset $(PRESET)

run: build
	scripts/run $(BUILD)

test: deps
	scripts/test-all

# The Debian package, unsigned, into build/deb/: sudo apt install ./build/deb/screenmodes_*.deb
deb: deps
	scripts/build-deb

clean:
	rm -rf build
