# Every outside library comes from a Debian package that scripts/setup installs.

find_package(Threads REQUIRED)
find_package(PkgConfig REQUIRED)
find_package(SQLite3 REQUIRED)
find_package(fmt REQUIRED)
find_package(pugixml CONFIG REQUIRED)
find_package(OpenSSL REQUIRED)
find_package(nlohmann_json CONFIG REQUIRED)
find_package(CURL REQUIRED)
# Text: glyphs and metrics from FreeType, fonts found by family name through fontconfig
# (libfreetype-dev, libfontconfig-dev; the fonts themselves: fonts-dejavu-core,
# fonts-wqy-microhei).
find_package(Freetype REQUIRED)
find_package(Fontconfig REQUIRED)
find_package(PNG REQUIRED)

if(BRANNIC_TESTS)
    find_package(GTest REQUIRED)
endif()
if(BRANNIC_BENCH)
    find_package(benchmark REQUIRED)
    # pixman is only the floor the software renderer's benchmark compares with.
    pkg_check_modules(PIXMAN REQUIRED IMPORTED_TARGET pixman-1)
endif()
find_package(LibArchive REQUIRED)
if(BRANNIC_APPS)
    find_package(CLI11 CONFIG REQUIRED)
endif()
# libprotobuf parses the descriptor sets that the codec modules load; protoc makes the
# descriptor sets and generated classes of the tests and benchmarks.
find_package(Protobuf REQUIRED)
