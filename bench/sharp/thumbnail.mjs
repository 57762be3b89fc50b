// The sharp anchor: every file to a longest side of SIZE, upright, no metadata, written to
// OUTDIR. sharp's own defaults otherwise (fast shrink-on-load, its thread settings); the
// files go through a pool as wide as libuv's (4), sharp's usual way of running a batch.
//
//   node thumbnail.mjs OUTDIR SIZE FORMAT QUALITY FILE...
import { createRequire } from 'node:module';
import path from 'node:path';

const require = createRequire(path.join(process.env.SHARP_PREFIX ?? process.cwd(), 'x.js'));
const sharp = require('sharp');
sharp.cache(false);

const [outdir, size, format, quality, ...files] = process.argv.slice(2);
const width = Number(size);
const q = Number(quality);
const extension = { jpeg: 'jpg', png: 'png', heic: 'heic' }[format];

async function convert(file) {
  let image = sharp(file, { failOn: 'truncated' })
    .rotate()
    .resize(width, width, { fit: 'inside', withoutEnlargement: true });
  if (format === 'jpeg') image = image.flatten({ background: '#ffffff' }).jpeg({ quality: q });
  else if (format === 'png') image = image.png();
  else image = image.heif({ quality: q, compression: 'hevc' });
  const name = path.basename(file).replace(/\.[^.]*$/, '');
  await image.toFile(path.join(outdir, `${name}.${extension}`));
}

let next = 0;
let failed = 0;
async function worker() {
  while (next < files.length) {
    const file = files[next++];
    try {
      await convert(file);
    } catch (error) {
      failed++;
      console.error(`${file}: ${error.message}`);
    }
  }
}
const parallel = Number(process.env.SHARP_PARALLEL ?? 4);
await Promise.all(Array.from({ length: parallel }, worker));
process.exit(failed ? 1 : 0);
