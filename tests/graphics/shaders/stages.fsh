// GLSL ES 1.00: the drawn texture times a texture a script binds to a stage.
// The second sampler is declared first, so it reads stage 0 and the drawn
// texture stage 1.
precision mediump float;
varying vec2 v_uv;
uniform sampler2D u_second;
uniform sampler2D ts_BaseTexture;

void main() {
  gl_FragColor = texture2D(ts_BaseTexture, v_uv) * texture2D(u_second, v_uv);
}
