# make image KERNEL=file OUT=file   builds the boot image around a kernel
# make run [FIRMWARE=uefi]          boots the test kernel in QEMU; takes CMDLINE= and INITRD=
# make test [FILTER=pattern]        runs the tests
# make bench                        measures speed and size against their limits
# make fuzz [FUZZ_SECONDS=n]        fuzzes what comes from outside
# make lint | format | clean        checks the style, applies it, removes what was built

export BUILD := build
CROSS := arm-none-eabi-

MAKEFLAGS += --no-builtin-rules
ifeq ($(filter clean,$(MAKECMDGOALS)),)
MAKEFLAGS += --jobs=$(shell nproc)
endif
.DEFAULT_GOAL := loader
.DELETE_ON_ERROR:
.SECONDARY:
.PHONY: loader image run clean
ifndef VERBOSE
.SILENT:
endif

# The user's texts reach the scripts exactly as given: neither make nor the shell expands them.
unexport KERNEL OUT FIRMWARE CMDLINE INITRD
as_given = '$(subst ','\'',$(value $1))'

# ---- What has to be installed

PACKAGES_image := gcc-arm-none-eabi xz-utils
PACKAGES_run := qemu-system-arm
PACKAGES_uefi := qemu-system-arm qemu-efi-arm seabios

packages-%: FORCE
	tools/install-packages.sh $(PACKAGES_$*)
.PHONY: FORCE

LIBFDT := $(BUILD)/armel/libfdt-dev/usr/lib/arm-linux-gnueabi/libfdt.a
$(LIBFDT):
	tools/fetch-armel.sh libfdt-dev $(BUILD)/armel/libfdt-dev

# ---- The loader

LOADER_CXX := $(sort $(wildcard lib/*.cpp decompress/*.cpp decompress/xz/*.cpp boot/*.cpp efi/*.cpp))
LOADER_ASM := $(filter-out boot/payload.S,$(sort $(wildcard lib/*.S boot/*.S efi/*.S)))
objects_of = $(2:%=$(BUILD)/$1/%.o)
LOADER := $(BUILD)/arm/loader.o $(BUILD)/arm/image.ld

COMMON_FLAGS := -I. -g -MMD -MP -Wall -Wextra -Werror
COMMON_CXXFLAGS := -std=c++20 $(COMMON_FLAGS)

ARCH := armv4
# Each option behind -Os was measured to make the code smaller.
OPTIMISE := -Os -fno-expensive-optimizations -fno-move-loop-invariants -fno-shrink-wrap \
    -fno-tree-loop-im --param logical-op-non-short-circuit=0 --param uninlined-function-insns=0
ARM_FLAGS = -march=$(ARCH) -marm -mfloat-abi=soft -mno-unaligned-access
ARM_INCLUDES := -include lib/freestanding.h -isystem lib/system_headers \
    -isystem $(BUILD)/armel/libfdt-dev/usr/include
ARM_CXXFLAGS = $(COMMON_CXXFLAGS) $(ARM_FLAGS) $(OPTIMISE) $(ARM_INCLUDES) -Wshadow \
    -ffreestanding -fPIE -fno-exceptions -fno-rtti -fno-threadsafe-statics -fno-short-enums \
    -fno-stack-protector -fno-tree-loop-distribute-patterns

# The UEFI application calls firmware that may be Thumb code, and runs before the zero fill. Its
# files are compiled as one, which makes it a tenth smaller and lets it reach its inline variables
# relative to the program counter. What must stay whole, whoever calls it, is marked "used".
APPLICATION := $(BUILD)/arm/efi/application.o
APPLICATION_CXX := $(filter efi/%,$(LOADER_CXX))
$(APPLICATION): ARCH := armv5t
$(APPLICATION): Makefile $(APPLICATION_CXX) | packages-image $(LIBFDT)
	mkdir -p $(@D)
	printf '#include "%s"\n' $(APPLICATION_CXX) >$(@:.o=.cpp)
	$(CROSS)g++ $(ARM_CXXFLAGS) -fwhole-program -fno-zero-initialized-in-bss \
	    -c $(@:.o=.cpp) -o $@

# The linker script places these variables by name.
$(BUILD)/arm/decompress/globals.cpp.o: ARM_CXXFLAGS += -fdata-sections

# The loops that see every byte of the kernel. Both options help them to stay in registers.
HOT_PATH := $(addprefix decompress/xz/,lzma.cpp crc32.cpp branch_converter.cpp)
$(HOT_PATH:%=$(BUILD)/arm/%.o): OPTIMISE := -O2 -fno-schedule-insns -fira-region=one

$(BUILD)/arm/%.cpp.o: %.cpp Makefile | packages-image $(LIBFDT)
	mkdir -p $(@D)
	$(CROSS)g++ $(ARM_CXXFLAGS) -c $< -o $@

$(BUILD)/arm/%.S.o: %.S Makefile | packages-image
	mkdir -p $(@D)
	$(CROSS)gcc $(COMMON_FLAGS) $(ARM_FLAGS) -Wa,--fatal-warnings -c $< -o $@

$(BUILD)/arm/image.ld: boot/image.ld boot/layout.h | packages-image
	mkdir -p $(@D)
	$(CROSS)cpp -P -I. $< -o $@

$(BUILD)/arm/loader.o: $(call objects_of,arm,$(LOADER_ASM) $(filter-out efi/%,$(LOADER_CXX))) \
    $(APPLICATION) $(LIBFDT)
	$(CROSS)ld -r -z noexecstack $^ -o $@

# A bare "make" ends by printing the head of this file.
loader: $(LOADER)
	echo "The loader is built, in $<. An image also needs a kernel."
	echo
	sed -n '/^$$/q; s/^# /    /p' Makefile

# ---- Images

ifneq ($(filter image,$(MAKECMDGOALS)),)
PROBLEM := $(shell tools/check-kernel.sh $(call as_given,KERNEL) $(call as_given,OUT))
$(if $(PROBLEM),$(error $(PROBLEM)))
endif

image: $(LOADER) | packages-image
	tools/make-image.sh $(call as_given,KERNEL) $(call as_given,OUT) $(BUILD)/kovra-boot.elf

# A program of one assembly file that runs at any address.
$(BUILD)/arm/%.bin: $(BUILD)/arm/%.S.o
	$(CROSS)ld -Ttext=0 $< -o $(@:.bin=.elf)
	$(CROSS)objcopy -O binary $(@:.bin=.elf) $@

TEST_KERNEL := $(BUILD)/arm/tests/kernel/kernel.bin

run: $(LOADER) $(TEST_KERNEL) | packages-$(if $(value FIRMWARE),uefi,run)
	tools/make-image.sh $(TEST_KERNEL) $(BUILD)/run.img $(BUILD)/run.elf
	tools/run.sh $(BUILD)/run.img $(foreach name,FIRMWARE CMDLINE INITRD,$(call as_given,$(name)))

# The downloaded packages stay, so that the next build needs no network.
clean:
	rm -rf $(filter-out $(BUILD)/armel,$(wildcard $(BUILD)/*))

include tests/tests.mk
-include $(shell find $(BUILD) -name '*.d' 2>/dev/null)
