# The Debian package (make deb): everything `cmake --install` puts in place,
# in one package named fmdeck, whose dependencies dpkg-shlibdeps reads from
# the shared libraries that the program, the library and the plugin use.
# The package installs where the build was configured to install (make deb
# configures a build for /usr), so the folders that the program and the man
# page name are those the package fills.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME fmdeck)
set(CPACK_PACKAGE_VENDOR "The fmdeck developers")
set(CPACK_PACKAGE_CONTACT "The fmdeck developers <maintainers@fmdeck.invalid>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "player of SOP songs on an emulated OPL3 FM synthesizer")
set(CPACK_RESOURCE_FILE_LICENSE "${PROJECT_SOURCE_DIR}/LICENSE")
set(CPACK_PACKAGING_INSTALL_PREFIX "${CMAKE_INSTALL_PREFIX}")
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION sound)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# The library's shlibs file, and the trigger that runs ldconfig.
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS ON)
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS_POLICY ">=")
# dpkg-shlibdeps finds the plugin's libfmdeck.so.0 in the package itself.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS_PRIVATE_DIRS
    "${CMAKE_BINARY_DIR}/src/library")
# The long description below the summary: lines as they stand, an empty one
# between paragraphs.
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
    "fmdeck plays SOP songs, multi-track FM music written for the OPL2 and OPL3
sound chips, as a DOS player did: on a small emulated PC with an OPL3
emulated to the bit, its text screen shown in a window or in a terminal.
It renders songs to WAV, FLAC, Ogg Vorbis, Opus and MP3 files.

The package also holds libfmdeck, a C library that plays songs as the
player does (with its header and pkg-config file), the GStreamer plugin
fmdeckdec, demo songs, the desktop entry, the MIME type audio/x-sop and
the completions of bash, zsh and fish.")
include(CPack)
