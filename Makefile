# The front door: `make run` starts the program, `make test` builds and runs the whole suite.
# Both install the Debian packages they need first (scripts/install-deps).

PRESET ?= release
BUILD = build/$(PRESET)

.PHONY: run test build deps clean

deps:
	@scripts/install-deps

build: deps
	cmake --preset $(PRESET) >/dev/null
	cmake --build --preset $(PRESET)

run: build
	scripts/run $(BUILD)

test: deps
	scripts/test-all

clean:
	rm -rf build
