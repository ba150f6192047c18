// The script built-ins of vertex formats (vertex_format_*) and of vertex
// buffers and the vertex builder (vertex_create_buffer .. vertex_delete_buffer).
#pragma once

// vertex_format_begin .. vertex_format_delete (11 names).
void VertexFormat_RegisterFunctions();
// vertex_create_buffer .. vertex_delete_buffer (23 names), with the checked
// writers.
void VertexBuffer_RegisterFunctions();
// Installs the checked writers (the default) or the release-mode ones for
// vertex_position .. vertex_ubyte4, vertex_submit and vertex_freeze. The
// release-mode writers skip the checks against the format and only append
// bytes in the order the calls come; an index that names no open buffer
// being built is still ignored, never followed.
void VertexBuffer_UseCheckedWriters(bool checked);
// Deletes every vertex buffer and format and forgets the format being built:
// a new run starts with none (Runner_ResetRunState).
void Vertex_ResetRunState();
