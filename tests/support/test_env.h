#pragma once
#include <filesystem>
#include <string>

namespace brl::test {

// Folders of the checkout and the build.
std::filesystem::path SourceDir();
std::filesystem::path BinaryDir();
// The tax authority's schemas and stylesheets (third_party/sat) and the public test
// certificates and sample documents (tests/data), both inside the checkout.
std::filesystem::path SatDir();
std::filesystem::path TestDataDir();
std::filesystem::path FirebirdRoot();

// A fresh folder under the temporary folder, removed with its contents on destruction.
class TempDir {
public:
    explicit TempDir(const std::string& prefix = "brltest");
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::filesystem::path& path() const { return path_; }
    std::filesystem::path operator/(const std::string& name) const { return path_ / name; }

private:
    std::filesystem::path path_;
};

std::string ReadFile(const std::filesystem::path& p);
void WriteFile(const std::filesystem::path& p, const std::string& content);

}  // namespace brl::test
