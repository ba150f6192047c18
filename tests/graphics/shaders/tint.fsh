#version 110
// Desktop GLSL 1.10: the vertex colour times a script colour.
varying vec4 v_colour;
uniform vec4 u_tint;

void main() {
  gl_FragColor = v_colour * u_tint;
}
