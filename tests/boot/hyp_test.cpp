#include <gmock/gmock.h>

#include "tests/emulator/processor.h"

namespace {

class Hyp : public testing::Test {
protected:
    void initialise(uint32_t mode) {
        for (int number = 0; number <= 13; ++number) {
            cpu.set(number, 0x100 + number);
        }
        cpu.control_bits = mode;
        cpu.call("hyp_mode_init");
        for (const int number : {0, 1, 2, 3, 5, 6, 8, 9, 10, 11, 12, 13}) {
            EXPECT_EQ(cpu.get(number), 0x100U + number);
        }
    }

    const boot_image image = make_image(test_kernel());
    simulated_processor cpu{image, 0x80000020, cortex_a15};
};

TEST_F(Hyp, InitDoesNothingInOtherModes) {
    for (const uint32_t mode : {user_mode, svc_mode}) {
        initialise(mode);
        EXPECT_EQ(cpu.get(7), 0x107U);
        EXPECT_EQ(cpu.operations, "");
    }
}

TEST_F(Hyp, InitMakesTheModeNeutral) {
    cpu.cp15["HDCR"] = 0x000F0006;
    cpu.cp15["SCTLR"] = ~0x20U;
    cpu.cp15["MPIDR"] = 0x80000101;
    initialise(hyp_mode);
    EXPECT_EQ(cpu.operations, "HVBAR=" + hex(cpu.address_of("hyp_vectors")).substr(2) +
                                  " HCR=0 HCPTR=0 HSTR=0 HSCTLR=0 HDCR=6 SCTLR=ffe7fe7f"
                                  " VPIDR=412fc0f1 VMPIDR=80000101 ");
}

TEST_F(Hyp, InitTurnsTheVirtualGicOffOnlyIfItsRegistersCanBeEnabled) {
    cpu.core.cp15 = cpu.core.cp15 + with::gic;
    cpu.cp15["ID_PFR1"] = 0x10000000;
    cpu.cp15["ICC_HSRE"] = 0x6;
    initialise(hyp_mode);
    EXPECT_THAT(cpu.operations, testing::EndsWith("ICC_HSRE=f isb ICH_HCR=0 "));

    struct : processor_observer {
        uint32_t* stuck;
        void on_operation(const std::string& /*name*/, uint32_t /*value*/) override { *stuck = 0; }
    } gic;
    gic.stuck = &cpu.cp15["ICC_HSRE"];
    cpu.observer = &gic;
    initialise(hyp_mode);
    EXPECT_THAT(cpu.operations, testing::EndsWith("ICC_HSRE=9 isb "));
}

TEST_F(Hyp, StubServesItsTwoCallsAndRefusesOthers) {
    constexpr uint32_t program = 0x90000000;
    constexpr uint32_t load_42 = 0xE3A0002A, eret = 0xE160006E, hvc = 0xE1400070;
    cpu.store(program, little_endian(load_42, 4) + little_endian(eret, 4) + little_endian(hvc, 4));
    initialise(hyp_mode);
    EXPECT_FALSE(cpu.run(program + 8, program + 12)) << "an HVC in HYP mode hangs";

    cpu.control_bits = svc_mode;
    EXPECT_EQ(cpu.call("hyp_branch_to", {program}), 42U);
    cpu.set(0, 2);
    EXPECT_TRUE(cpu.run(program + 8, program + 12));
    EXPECT_EQ(cpu.get(0), 0x0BADCA11U);
    EXPECT_EQ(cpu.cp15["HVBAR"], cpu.address_of("hyp_vectors"));
    EXPECT_EQ(cpu.call("hyp_set_vectors", {0x12345660}), 0U);
    EXPECT_EQ(cpu.cp15["HVBAR"], 0x12345660U);
    EXPECT_EQ(cpu.mode(), svc_mode);
}

TEST_F(Hyp, ReentryUnderTheFirmwaresTranslationStaysInHypModeWithArmExceptions) {
    cpu.control_bits = hyp_mode;
    cpu.cp15["HSCTLR"] = 0x40001005;
    cpu.set(0, 0x40008000);
    cpu.set(1, 0x48000000);
    ASSERT_TRUE(cpu.run(cpu.address_of("uefi_reentry"), cpu.address_of("placement_done")));
    EXPECT_EQ(cpu.control_bits, hyp_mode) << "the interrupt masks stay the firmware's";
    EXPECT_EQ(cpu.cp15["HSCTLR"], 0x1025U);
    EXPECT_THAT(
        cpu.operations,
        testing::HasSubstr("HVBAR=" + hex(cpu.address_of("hyp_kernel_entry_vectors")).substr(2) +
                           " isb "));
    EXPECT_EQ(cpu.get(4), 0x40008000U);
    EXPECT_EQ(cpu.get(cpu.sp), cpu.address_of("stack_top"));

    ASSERT_TRUE(cpu.run(cpu.address_of("placement_done"), 0x40008000));
    EXPECT_THAT(cpu.operations, testing::EndsWith("HSCTLR=1020 isb "));
}

}  // namespace
