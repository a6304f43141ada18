// Every subsystem, built for WebAssembly, draws what the native build draws: the
// offline renderer (archive, decompressor, picture decoders, clips, overlays, the
// timeline), the effects gallery and the 3D demo, run under Node from the web
// build, write the same bytes as their native builds.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { existsSync, mkdtempSync, readFileSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { after, before, describe, test } from 'node:test';

import { nativeBuild, show, webBuild } from './site.mjs';

let scratch;
before(() => { scratch = mkdtempSync(join(tmpdir(), 'quorvelle-web-tools-')); });
after(() => rmSync(scratch, { recursive: true, force: true }));

// Runs one tool natively and from the web build with the same arguments (OUT
// standing for its output file); returns both outputs.
function bothBuilds(tool, args, cwd) {
  const run = (name, command, prefix) => {
    const out = join(scratch, `${name}-${tool}-${args.join('_').replace(/[^\w.-]/g, '')}.tga`);
    const argv = [...prefix, ...args.map((a) => (a === 'OUT' ? out : a))];
    execFileSync(command, argv, { cwd, stdio: 'pipe' });
    return readFileSync(out);
  };
  const wasm = join(webBuild, 'bin', `${tool}.js`);
  assert.ok(existsSync(wasm), `no ${wasm} (scripts/web.sh)`);
  return {
    native: run('native', join(nativeBuild, 'bin', tool), []),
    web: run('web', process.execPath, ['--no-experimental-fetch', wasm]),
  };
}

describe('the WebAssembly build draws what the native build draws', () => {
  // One time in each kind of scene: title, rays over it, clips, rays over a clip,
  // masked clips, the clip over the covered rays, the last clip.
  for (const seconds of ['5', '18.25', '50.3', '80.5', '97.2', '110', '203.9']) {
    test(`quorvelle-render --at ${seconds}`, () => {
      const { native, web } = bothBuilds('quorvelle-render', ['--at', seconds, 'OUT'], show);
      assert.ok(web.equals(native));
    });
  }

  for (const effect of ['tunnel', 'blobs', 'strokes', 'gridmap', 'plasma', 'flame', 'burst', 'sprite']) {
    test(`effects-gallery ${effect}`, () => {
      const { native, web } = bothBuilds('effects-gallery', [effect, '2.5', 'OUT'], scratch);
      assert.ok(web.equals(native));
    });
  }

  test('render3d-demo', () => {
    const { native, web } = bothBuilds('render3d-demo', ['OUT'], scratch);
    assert.ok(web.equals(native));
  });
});
