# Writes the default profile's bytes as a C++ source:
#   cmake -DINPUT=default.json -DOUTPUT=default_profile.cpp -P embed_profile.cmake
file(READ ${INPUT} content)
if(content MATCHES "\\)quorvane_profile\"")
    message(FATAL_ERROR "${INPUT} holds the raw string's delimiter")
endif()
file(WRITE ${OUTPUT}.tmp
"// Generated from data/profile/default.json; do not edit.
namespace quorvane::findings {
extern const char* const DEFAULT_PROFILE_JSON;
const char* const DEFAULT_PROFILE_JSON = R\"quorvane_profile(${content})quorvane_profile\";
} // namespace quorvane::findings
")
file(COPY_FILE ${OUTPUT}.tmp ${OUTPUT} ONLY_IF_DIFFERENT)
file(REMOVE ${OUTPUT}.tmp)
