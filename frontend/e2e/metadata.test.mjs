// End-to-end: the "metadata" option in the window. A photo with a camera name, GPS and an
// orientation tag is converted with "Remove all" chosen in the options panel; exiftool, not our
// code, reads the output back. The photo is made here with ImageMagick and exiftool.
import assert from 'node:assert/strict'
import { execFileSync } from 'node:child_process'
import fs from 'node:fs'
import path from 'node:path'
import { after, before, describe, it } from 'node:test'
import { launch } from './harness.mjs'

const dir = fs.mkdtempSync(path.join(process.env.TMPDIR ?? '/tmp', 'transmuto-metadata-'))

function exiftool(file) {
  return JSON.parse(execFileSync('exiftool', ['-j', '-n', '-G1', file]).toString())[0]
}

describe('metadata in the window', () => {
  let photo
  before(() => {
    photo = path.join(dir, 'photo.jpeg')
    execFileSync('convert', ['-size', '40x20', 'xc:red', '-fill', 'blue', '-draw', 'rectangle 20,0 39,19', photo])
    execFileSync('exiftool', ['-q', '-overwrite_original', '-Orientation#=6', '-Make=TestCam',
      '-GPSLatitude=48.8577', '-GPSLatitudeRef=N', '-XMP-dc:Title=Sunset', photo])
    const tags = exiftool(photo)
    assert.equal(tags['IFD0:Make'], 'TestCam')
    assert.equal(tags['GPS:GPSLatitudeRef'], 'N')
  })
  after(() => fs.rmSync(dir, { recursive: true, force: true }))

  it('offers the choice with its hint, and "Remove all" writes a photo without metadata', async () => {
    const outDir = path.join(dir, 'out')
    const app = await launch({ dialogs: [[photo], outDir], dataDir: path.join(dir, 'home') })
    try {
      const { page } = app
      const pair = page.getByTestId('pair-jpeg-png')
      await pair.waitFor({ timeout: 20000 })
      await pair.click()
      const field = page.getByTestId('option-metadata')
      await field.waitFor()
      // The default, and the hint that names the formats that hold none.
      await field.getByText('Keep all', { exact: true }).waitFor()
      await field.getByText(/BMP, GIF and ICO images cannot hold metadata/).waitFor()
      await field.locator('.v-field').click()
      const items = page.locator('.v-overlay--active .v-list-item')
      await items.first().waitFor()
      assert.deepEqual(
        (await items.allTextContents()).map((s) => s.trim()),
        ['Keep all', 'Remove location (GPS)', 'Remove all'],
      )
      await items.filter({ hasText: 'Remove all' }).click()
      await field.getByText('Remove all', { exact: true }).waitFor()
      await page.getByTestId('browse').click()
      await page.getByTestId('file-0').getByText('photo.jpeg').waitFor()
      await page.getByTestId('output-dir').click()
      await page.getByTestId('output-dir').locator('input').and(page.locator(`[value="${outDir}"]`)).waitFor()
      await page.getByTestId('start').click()
      await page.getByTestId('progress-view').waitFor()
      await page.getByTestId('task-status').getByText('Completed').waitFor({ timeout: 60000 })
      assert.equal(await page.getByTestId('files-completed').textContent(), 'Files Completed: 1 / 1')
      await app.screenshot('metadata-remove-all')
    } finally {
      await app.close()
    }
    const out = path.join(outDir, 'photo.png')
    const tags = exiftool(out)
    assert.equal(tags['PNG:ImageWidth'], 20, 'the pixels were turned upright')
    assert.equal(tags['PNG:ImageHeight'], 40)
    for (const gone of ['IFD0:Make', 'IFD0:Orientation', 'GPS:GPSLatitude', 'XMP-dc:Title']) {
      assert.equal(tags[gone], undefined, `${gone} is still in the output`)
    }
  })
})
