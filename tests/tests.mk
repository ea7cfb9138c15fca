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

# ---- make test [FILTER=pattern]

FILTER := *
TEST_SOURCES := $(wildcard tests/*/*_test.cpp tests/emulator/*.cpp)

# Optimising the tables of cases would take longer than running them.
$(BUILD)/host/%_test.cpp.o: HOST_CXXFLAGS += -O0

$(BUILD)/host/all_tests: $(call objects_of,host,$(TEST_SOURCES) $(SUPPORT) $(PORTABLE))
	g++ $(SANITIZE) -no-pie $^ -lgmock -lgtest_main -lgtest -lunicorn -lfdt -llzma -o $@

test: $(BUILD)/host/all_tests $(LOADER) $(TEST_KERNEL) $(STARTER) | packages-test
	tools/run-tests.sh $< $(call as_given,FILTER)
