// shadow.fx: blob shadows under objects: darkens what lies beneath
// One of the engine's standard effects. Parameter names are the ones the
// renderer fills; fog comes from "FogRange" (the fog colour is the device's).
float4x4 WorldViewProject;
float4 mtlColor[3] = { {1, 1, 1, 1}, {1, 1, 1, 1}, {1, 1, 1, 1} };
texture tex0;
sampler Sampler0 = sampler_state {
  Texture = <tex0>; MinFilter = Linear; MagFilter = Linear; MipFilter = Linear;
  AddressU = Clamp; AddressV = Clamp;
};

struct ShadowOut { float4 pos : POSITION; float2 uv : TEXCOORD0; };
ShadowOut VS(float4 pos : POSITION, float2 uv : TEXCOORD0) {
  ShadowOut o;
  o.pos = mul(pos, WorldViewProject);
  o.uv = uv;
  return o;
}
float4 PS(float2 uv : TEXCOORD0) : COLOR0 {
  return float4(0, 0, 0, 0.5 * tex2D(Sampler0, uv).a * mtlColor[0].a);
}

technique Main {
  pass P0 {
    AlphaBlendEnable = true; SrcBlend = SrcAlpha; DestBlend = InvSrcAlpha; ZWriteEnable = false;
    VertexShader = compile vs_2_0 VS();
    PixelShader = compile ps_2_0 PS();
  }
}
