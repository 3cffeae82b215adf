// Which names the Windows backend lets reach CreateFileW: files on a
// volume only, by the name as typed.
#include <gtest/gtest.h>

#include "runtime/os/win32/volume_names.h"

TEST(VolumeNames, OnlyDriveAndSharePathsNameFilesOnAVolume) {
    const struct {
        const char16_t* full;
        bool onVolume;
    } kCases[] = {
        {u"C:\\x\\t.bin", true},
        {u"z:\\t.bin", true},
        {u"\\\\server\\share\\t.bin", true},
        {u"\\\\?\\C:\\x\\t.", true},
        {u"\\\\?\\unc\\server\\share\\t.bin", true},
        {u"\\\\.\\COM1", false},  // what GetFullPathNameW makes of a device name
        {u"\\\\.\\nul", false},
        {u"\\\\.\\PhysicalDrive0", false},
        {u"\\\\.\\C:", false},
        {u"\\\\?\\C:", false},
        {u"\\\\?\\Volume{0a1b2c3d-0000-0000-0000-100000000000}\\t.bin", false},
        {u"\\\\?\\GLOBALROOT\\Device\\HarddiskVolume1\\t.bin", false},
        {u"\\\\.\\pipe\\p", false},
        {u"\\\\server\\pipe\\p", false},
        {u"\\\\server\\MailSlot\\m", false},
        {u"\\\\?\\UNC\\.\\pipe\\p", false},
        {u"\\\\server\\share", false},
        {u"\\\\server", false},
        {u"C:\\x\\CONIN$", false},
        {u"C:\\x\\conout$", false},
        {u"C:t.bin", false},
        {u"\\t.bin", false},
    };
    for (const auto& c : kCases) {
        // Printing the input labels the failing row, since the loop reports no index.
        EXPECT_EQ(os::NamesFileOnVolume(c.full), c.onVolume)
            << testing::PrintToString(std::u16string(c.full));
    }
}

// KeepsLastPart compares the typed name with its full form. Trailing dots or spaces lost from the
// last part make it false, while a kept ":s" stream suffix or a drive-relative prefix still
// passes.
TEST(VolumeNames, AStrippedTrailingDotOrSpaceIsAnotherName) {
    EXPECT_TRUE(os::KeepsLastPart(u"t.bin", u"C:\\x\\t.bin"));
    EXPECT_TRUE(os::KeepsLastPart(u"sub/t.bin", u"C:\\x\\sub\\t.bin"));
    EXPECT_TRUE(os::KeepsLastPart(u"C:t.bin", u"C:\\x\\t.bin"));
    EXPECT_TRUE(os::KeepsLastPart(u"t.bin:s", u"C:\\x\\t.bin:s"));
    EXPECT_FALSE(os::KeepsLastPart(u"t.", u"C:\\x\\t"));
    EXPECT_FALSE(os::KeepsLastPart(u"t ", u"C:\\x\\t"));
    EXPECT_FALSE(os::KeepsLastPart(u"sub\\t. .", u"C:\\x\\sub\\t"));
    EXPECT_TRUE(os::IsLiteralName(u"\\\\?\\C:\\x\\t."));
    EXPECT_FALSE(os::IsLiteralName(u"\\\\.\\C:"));
}
