// shadowplane.fx: the screen quad: tints the pixels the "target" effect marked in the stencil, then clears them
// One of the engine's standard effects. Parameter names are the ones the
// renderer fills; fog comes from "FogRange" (the fog colour is the device's).
float4 UserParam0;      // the highlight colour of the pass
struct QuadOut { float4 pos : POSITION; };
QuadOut VS(float4 pos : POSITION) {
  QuadOut o;
  o.pos = float4(pos.xy, pos.z, 1);   // the quad is given in clip space
  return o;
}
float4 PS() : COLOR0 { return UserParam0; }

technique Main {
  pass P0 {
    ZEnable = false; ZWriteEnable = false; CullMode = None;
    AlphaBlendEnable = true; SrcBlend = SrcAlpha; DestBlend = InvSrcAlpha;
    StencilEnable = true; StencilFunc = Equal; StencilRef = 1; StencilMask = 0xFFFFFFFF;
    StencilPass = Zero; StencilFail = Keep; StencilZFail = Keep; StencilWriteMask = 0xFFFFFFFF;
    VertexShader = compile vs_2_0 VS();
    PixelShader = compile ps_2_0 PS();
  }
}
