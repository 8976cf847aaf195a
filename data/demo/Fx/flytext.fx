// flytext.fx: fly texts: glyph quads from the font atlas that rise and fade
// One of the engine's standard effects. Parameter names are the ones the
// renderer fills; fog comes from "FogRange" (the fog colour is the device's).
float4x4 WorldViewProject;
texture tex0;
sampler Sampler0 = sampler_state {
  Texture = <tex0>; MinFilter = Linear; MagFilter = Linear; MipFilter = Linear;
  AddressU = Clamp; AddressV = Clamp;
};
float4 UserParam0 = {1, 1, 1, 1};   // the text colour
float4 UserParam2;       // z: progress 0..1, w: 1 - (t - 1)^2
int draw_priority = 50;
struct TextOut { float4 pos : POSITION; float2 uv : TEXCOORD0; float4 colour : COLOR0; };
TextOut VS(float4 pos : POSITION, float2 uv : TEXCOORD0) {
  TextOut o;
  o.pos = mul(pos + float4(0, 0, 40 * UserParam2.z, 0), WorldViewProject);
  o.uv = uv;
  o.colour = float4(UserParam0.rgb, UserParam0.a * (1 - UserParam2.w));
  return o;
}
float4 PS(float2 uv : TEXCOORD0, float4 colour : COLOR0) : COLOR0 { return tex2D(Sampler0, uv) * colour; }

technique Main {
  pass P0 {
    AlphaBlendEnable = true; SrcBlend = SrcAlpha; DestBlend = InvSrcAlpha; ZWriteEnable = false; CullMode = None;
    VertexShader = compile vs_2_0 VS();
    PixelShader = compile ps_2_0 PS();
  }
}
