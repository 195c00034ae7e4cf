# The fuzz targets and the library each one attacks; a target's source is
# <name>_fuzz.cpp and its seed corpus corpus/<name>/.
set(QUORVEL_FUZZ_TARGETS request range built_path safe_local_path folder_reading album_name
    tag_merge tool_reports)
set(QUORVEL_FUZZ_LIBRARY_request quorvel_http)
set(QUORVEL_FUZZ_LIBRARY_range quorvel_http)
set(QUORVEL_FUZZ_LIBRARY_built_path quorvel_server)
set(QUORVEL_FUZZ_LIBRARY_safe_local_path quorvel_catalogue)
set(QUORVEL_FUZZ_LIBRARY_folder_reading quorvel_catalogue)
set(QUORVEL_FUZZ_LIBRARY_album_name quorvel_names)
set(QUORVEL_FUZZ_LIBRARY_tag_merge quorvel_catalogue)
set(QUORVEL_FUZZ_LIBRARY_tool_reports quorvel_media)
