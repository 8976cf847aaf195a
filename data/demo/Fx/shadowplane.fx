// shadowplane.fx: the screen quad. Two uses:
// - the highlight quads: tint the pixels the "target" effect marked in the
//   stencil with UserParam0, then clear the marks;
// - the shadow overlay over a background picture (the renderer sets
//   ShadowOverlay while it draws it): darken the picture where the shadow map
//   holds something nearer the light than the picture's own point.
// One of the engine's standard effects. Parameter names are the ones the
// renderer fills; fog comes from "FogRange" (the fog colour is the device's).
float4 UserParam0;               // the highlight colour of the pass
bool ShadowOverlay = false;      // set by the renderer for the shadow overlay
bool HighlightStencil = true;    // cleared by the renderer for the shadow overlay
float4 ScreenSize = {1024, 768, 0, 0};    // the viewport in pixels (the overlay)
float4 ShadowColour = {0, 0, 0, 0.5};     // what a shadowed pixel gets blended with
float ShadowBias = 0.004;

texture tex0;   // background depth: r, g the depth code; b, a the light-space depth code
texture tex1;   // shadow coordinates: r, g the shadow map's column code; b, a its row code
texture tex2;   // the shadow map: depth in r, with finer bits in g and b
sampler Depth = sampler_state {
  Texture = <tex0>; MinFilter = Point; MagFilter = Point; MipFilter = None; AddressU = Clamp; AddressV = Clamp;
};
sampler Coordinates = sampler_state {
  Texture = <tex1>; MinFilter = Point; MagFilter = Point; MipFilter = None; AddressU = Clamp; AddressV = Clamp;
};
sampler ShadowMap = sampler_state {
  Texture = <tex2>; MinFilter = Point; MagFilter = Point; MipFilter = None; AddressU = Clamp; AddressV = Clamp;
};

struct QuadOut { float4 pos : POSITION; float2 screen : TEXCOORD0; };
QuadOut VS(float4 pos : POSITION) {
  QuadOut o;
  o.pos = float4(pos.xy, pos.z, 1);   // the quad is given in clip space
  // The pixel position, pixel centres on whole numbers.
  o.screen = float2(pos.x * 0.5 + 0.5, 0.5 - pos.y * 0.5) * ScreenSize.xy;
  return o;
}

// An 11-bit code from its two texel bytes (the low byte, and bits 8 to 10 in
// the top three bits of the other), as a value 0..1.
float Code11(float low, float high) {
  return (floor(low * 255 + 0.5) + 256 * floor(floor(high * 255 + 0.5) / 32)) / 2048;
}

float4 PS(float2 screen : TEXCOORD0) : COLOR0 {
  if (!ShadowOverlay) return UserParam0;
  float2 uv = (floor(screen + 0.5) + 0.5) / ScreenSize.xy;
  float4 c = tex2D(Coordinates, uv);
  // Codes 0: no depth, or beyond the far plane.
  if (c.r + c.g + c.b + c.a == 0) return float4(0, 0, 0, 0);
  float4 d = tex2D(Depth, uv);
  float2 at = float2(Code11(c.r, c.g), Code11(c.b, c.a)) + 0.5 / 2048;
  float3 s = tex2D(ShadowMap, at).rgb;
  float stored = s.r + s.g / 256 + s.b / 65536;
  return Code11(d.b, d.a) > stored + ShadowBias ? ShadowColour : float4(0, 0, 0, 0);
}

technique Main {
  pass P0 {
    ZEnable = false; ZWriteEnable = false; CullMode = None;
    AlphaBlendEnable = true; SrcBlend = SrcAlpha; DestBlend = InvSrcAlpha;
    StencilEnable = <HighlightStencil>; StencilFunc = Equal; StencilRef = 1; StencilMask = 0xFFFFFFFF;
    StencilPass = Zero; StencilFail = Keep; StencilZFail = Keep; StencilWriteMask = 0xFFFFFFFF;
    VertexShader = compile vs_2_0 VS();
    PixelShader = compile ps_2_0 PS();
  }
}
