#pragma once
// The apps server's temporary system drive (connection list, deployment keys) and its
// settings file.
#include "appsserver/config/fixture.h"

class SarmeskDrive : public SystemDriveTest {
protected:
    std::filesystem::path Settings() const { return Folder() / "ServicioBrelanto.xml"; }
    void SetUp() override {
        SystemDriveTest::SetUp();
        WriteKeys("clave_sarmesk", "llave_sarmesk");
    }
};
