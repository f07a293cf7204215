// The test sources' precompiled header is made with this target's options (tests/support/CMakeLists.txt).
