// GLSL ES 1.00: texture coordinates through the full transform.
attribute vec3 in_Position;
attribute vec2 in_TextureCoord;
varying vec2 v_uv;
uniform mat4 ts_Matrices[5];

void main() {
  v_uv = in_TextureCoord;
  gl_Position = ts_Matrices[4] * vec4(in_Position, 1.0);
}
