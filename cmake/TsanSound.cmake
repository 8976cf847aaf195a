# A build of nothing but the sound tests under ThreadSanitizer: the core and
# sound folders, the sound fixture writer and tests/sound, so that CI checks
# the streaming thread against the main thread without building the engine
# twice more. Selected with -DVODRA_TSAN_SOUND=ON; the tests are named
# tsan.sound.<suite>.<case>.
add_compile_options(-fsanitize=thread -fno-omit-frame-pointer -g)
add_link_options(-fsanitize=thread)
add_compile_options(-Wall -Wextra -Wno-unused-parameter)
if(VODRA_WERROR)
  add_compile_options(-Werror)
endif()

find_package(PkgConfig REQUIRED)
find_package(Threads REQUIRED)
find_package(GTest REQUIRED)
include(GoogleTest)
pkg_check_modules(OPENAL REQUIRED IMPORTED_TARGET openal)
pkg_check_modules(VORBIS REQUIRED IMPORTED_TARGET vorbisfile)
pkg_check_modules(VORBISENC REQUIRED IMPORTED_TARGET vorbisenc vorbis ogg)

file(GLOB TSAN_SOUND_SOURCES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/src/core/*.cpp ${CMAKE_SOURCE_DIR}/src/sound/*.cpp)
add_library(vodra_sound_tsan STATIC ${TSAN_SOUND_SOURCES} ${CMAKE_SOURCE_DIR}/tools/soundwriter/SoundWriter.cpp)
target_include_directories(vodra_sound_tsan PUBLIC ${CMAKE_SOURCE_DIR}/src ${CMAKE_SOURCE_DIR}/tools)
target_link_libraries(vodra_sound_tsan PUBLIC PkgConfig::OPENAL PkgConfig::VORBIS PkgConfig::VORBISENC Threads::Threads)

file(GLOB TSAN_SOUND_TESTS CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/tests/sound/*_test.cpp)
add_executable(test_sound_tsan ${TSAN_SOUND_TESTS} ${CMAKE_SOURCE_DIR}/tests/support/TestMain.cpp)
target_include_directories(test_sound_tsan PRIVATE ${CMAKE_SOURCE_DIR}/tests)
target_link_libraries(test_sound_tsan PRIVATE vodra_sound_tsan GTest::gtest)

enable_testing()
gtest_discover_tests(test_sound_tsan TEST_PREFIX "tsan.sound." WORKING_DIRECTORY ${CMAKE_BINARY_DIR}
  PROPERTIES LABELS tsan TIMEOUT 300 ENVIRONMENT "ALSOFT_DRIVERS=null;TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1:suppressions=${CMAKE_SOURCE_DIR}/tests/sound/tsan.supp"
  DISCOVERY_TIMEOUT 60)
