// The http built-ins (http_get, http_get_file, http_post_string,
// http_request), registered by the file family after the JSON names.
#pragma once

void Http_RegisterFunctions();
