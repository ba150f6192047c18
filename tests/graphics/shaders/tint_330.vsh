#version 330 core
// The tint shader as GLSL 3.30 writes it.
layout(location = 0) in vec3 in_Position;
in vec4 in_Colour;
out vec4 v_colour;
uniform mat4 ts_Matrices[5];

void main() {
  v_colour = in_Colour;
  gl_Position = ts_Matrices[4] * vec4(in_Position, 1.0);
}
