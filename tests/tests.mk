# The tests, the benchmark, the fuzzers and the checks of style. Included by the Makefile.

.PHONY: test bench fuzz fuzz-smoke lint format

PACKAGES_host := g++ libgtest-dev libgmock-dev libfdt-dev liblzma-dev libunicorn-dev
PACKAGES_test := $(PACKAGES_uefi) u-boot-qemu device-tree-compiler swtpm sbsigntool openssl
PACKAGES_bench := $(PACKAGES_run) u-boot-qemu libnewlib-arm-none-eabi
PACKAGES_fuzz := $(PACKAGES_host) clang-14 libclang-rt-14-dev u-boot-qemu device-tree-compiler xz-utils
PACKAGES_lint := $(PACKAGES_host) clang-14 clang-format-14 clang-tidy-14

# The loader's portable code. The host has string routines, and a fake takes put_string's texts.
PORTABLE := $(filter-out lib/string.cpp decompress/put_string.cpp,$(LOADER_CXX))
SUPPORT := $(wildcard tests/support/*.cpp tests/fakes/*.cpp)
STARTER := $(BUILD)/arm/tests/kernel/starter.bin

# Without PIE, the host program's own data lies below 4 GiB, where a 32-bit address reaches it.
SANITIZE := -O1 -fsanitize=address,undefined -fno-sanitize-recover=all -fno-pie
HOST_CXXFLAGS := $(COMMON_CXXFLAGS) $(SANITIZE)

$(BUILD)/host/%.cpp.o: %.cpp Makefile tests/tests.mk | packages-host
	mkdir -p $(@D)
	g++ $(HOST_CXXFLAGS) -c $< -o $@

# ---- make test [FILTER=pattern] [TEST_SECONDS=n]

FILTER := *
# For each test. It is longer than the wait for a hung boot, which ends with a better report.
TEST_SECONDS := 300
TEST_SOURCES := $(wildcard tests/*/*_test.cpp tests/emulator/*.cpp)

# Optimising the tables of cases would take longer than running them.
$(BUILD)/host/%_test.cpp.o: HOST_CXXFLAGS += -O0

$(BUILD)/host/all_tests: $(call objects_of,host,$(TEST_SOURCES) $(SUPPORT) $(PORTABLE))
	g++ $(SANITIZE) -no-pie $^ -lgmock -lgtest_main -lgtest -lunicorn -lfdt -llzma -o $@

test: $(BUILD)/host/all_tests $(LOADER) $(TEST_KERNEL) $(STARTER) | packages-test
	tools/run-tests.sh $< $(call as_given,FILTER) $(TEST_SECONDS)

# ---- make bench

LIBLZMA_FOLDER := $(BUILD)/armel/liblzma-dev
LIBLZMA := $(LIBLZMA_FOLDER)/usr/lib/arm-linux-gnueabi/liblzma.a
$(LIBLZMA):
	tools/fetch-armel.sh liblzma-dev $(LIBLZMA_FOLDER)

PEER := $(BUILD)/arm/tests/bench/peer.bin
PEER_CODE = $(shell awk '$$2 == "PEER_CODE" { print $$3 }' tests/bench/peer.h)
$(PEER): $(BUILD)/arm/tests/bench/peer_start.S.o tests/bench/peer.c $(LIBLZMA) | packages-bench
	$(CROSS)gcc -I. -isystem $(LIBLZMA_FOLDER)/usr/include -O2 -Wall -Wextra -Werror -march=armv5te \
	    -fno-short-enums -nostartfiles -Wl,--section-start=.init=$(PEER_CODE) \
	    -Wl,--no-enum-size-warning,-z,noexecstack $^ -o $(@:.bin=.elf)
	$(CROSS)objcopy -O binary $(@:.bin=.elf) $@

BENCH_SOURCES := tests/bench/bench.cpp tests/emulator/image.cpp tests/emulator/qemu.cpp \
    tests/support/data.cpp tests/support/process.cpp

$(BUILD)/host/bench: $(call objects_of,host,$(BENCH_SOURCES))
	g++ $(SANITIZE) -no-pie $^ -o $@

bench: $(BUILD)/host/bench $(LOADER) $(TEST_KERNEL) $(STARTER) $(PEER) | packages-bench
	SCRATCH=$(BUILD)/bench $<
	rm -rf $(BUILD)/bench

# ---- make fuzz [FUZZ_SECONDS=n], and a short fixed run that keeps the fuzzers from rotting

FUZZ_SECONDS := 600
FUZZERS := $(patsubst tests/fuzz/%.cpp,$(BUILD)/fuzz/%,$(wildcard tests/fuzz/*_fuzzer.cpp))

# Only the loader's own code counts as coverage.
$(call objects_of,fuzz,$(PORTABLE)): COVERAGE := -fsanitize=fuzzer-no-link

$(BUILD)/fuzz/%.cpp.o: %.cpp Makefile tests/tests.mk | packages-fuzz
	mkdir -p $(@D)
	clang++-14 $(HOST_CXXFLAGS) $(COVERAGE) -c $< -o $@

$(FUZZERS): $(BUILD)/fuzz/%: $(call objects_of,fuzz,tests/fuzz/%.cpp tests/fuzz/main.cpp $(SUPPORT) $(PORTABLE))
	clang++-14 $(SANITIZE) -fsanitize=fuzzer -no-pie $^ -lfdt -llzma -o $@

fuzz: $(FUZZERS) | packages-fuzz
	tools/run-fuzzers.sh $(BUILD)/fuzzing -max_total_time=$(FUZZ_SECONDS) $^

fuzz-smoke: $(FUZZERS) | packages-fuzz
	rm -rf $(BUILD)/fuzz-smoke
	tools/run-fuzzers.sh $(BUILD)/fuzz-smoke '-runs=5000 -seed=1' $^

# ---- make lint, make format

FORMATTED = $(sort $(shell find lib decompress boot efi tests -name '*.cpp' -o -name '*.[ch]'))

format: | packages-lint
	clang-format-14 -i $(FORMATTED)

lint: $(addprefix tidy-,$(subst /,@,$(LOADER_CXX))) | packages-lint
	clang-format-14 --dry-run --Werror $(FORMATTED)

# The loader is checked as the 32-bit ARM program that it is.
tidy-%: FORCE | packages-lint $(LIBFDT)
	clang-tidy-14 --quiet $(subst @,/,$*) -- --target=armv4t-none-eabi -std=c++20 -ffreestanding -I. \
	    $(ARM_INCLUDES) 2>&1 | { ! grep -v '^[0-9]* warnings\? generated'; }
