#version 110
// Desktop GLSL 1.10: the vertex colour through the full transform.
attribute vec3 in_Position;
attribute vec4 in_Colour;
varying vec4 v_colour;
uniform mat4 ts_Matrices[5];

void main() {
  v_colour = in_Colour;
  gl_Position = ts_Matrices[4] * vec4(in_Position, 1.0);
}
