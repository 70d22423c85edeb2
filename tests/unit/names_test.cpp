// The shared names are fixed by what is already out there: Windows reads the removal entry under
// that key, installed products name Uninstall.exe in their entries, and databases built earlier
// carry <SetupPath>. The other tests use the constants; these pin their exact texts.
#include <gtest/gtest.h>

#include <string>

#include "format/names.h"
#include "format/registry.h"

namespace {

TEST(SharedNames, KeepTheirExactTexts) {
    EXPECT_STREQ(RemovalKeyPrefix, "Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\");
    EXPECT_STREQ(UninstallerFileName, "Uninstall.exe");
    EXPECT_STREQ(DatabaseDamagedText, "Database is destroyed !");
    EXPECT_STREQ(SetupPathToken, "<SetupPath>");
    EXPECT_EQ(SetupPathTokenLength, std::string("<SetupPath>").size());
}

TEST(SharedNames, RootKeysInValueOrder) {
    const char* const longNames[] = {"HKEY_CLASSES_ROOT",     "HKEY_CURRENT_USER",   "HKEY_LOCAL_MACHINE",
                                     "HKEY_USERS",            "HKEY_PERFORMANCE_DATA", "HKEY_CURRENT_CONFIG",
                                     "HKEY_DYN_DATA"};
    ASSERT_EQ(RootKeyCount, 7u);
    for (size_t i = 0; i < RootKeyCount; ++i) EXPECT_STREQ(RootKeyNames[i].longName, longNames[i]) << i;
    EXPECT_TRUE(IsRootKeyValue(0x80000000u));
    EXPECT_TRUE(IsRootKeyValue(0x80000006u));
    EXPECT_FALSE(IsRootKeyValue(0x80000007u));
    EXPECT_FALSE(IsRootKeyValue(0x7FFFFFFFu));
}

}  // namespace
