// Starts the real transmuto program (offscreen, with remote debugging on loopback) and connects
// playwright-core to its Chromium through a small CDP proxy: Qt 6.4 carries Chromium 102, which
// lacks Browser.setDownloadBehavior, so the proxy answers that call itself.
import { spawn } from 'node:child_process'
import fs from 'node:fs'
import http from 'node:http'
import net from 'node:net'
import os from 'node:os'
import path from 'node:path'
import { fileURLToPath } from 'node:url'
import { chromium } from 'playwright-core'
import { WebSocket, WebSocketServer } from 'ws'

const here = path.dirname(fileURLToPath(import.meta.url))
export const repoRoot = path.resolve(here, '../..')
const binary = process.env.TRANSMUTO_BIN ?? path.join(repoRoot, 'build', 'transmuto')
export const screenshotDir = process.env.TRANSMUTO_SCREENSHOTS ?? path.join(os.tmpdir(), 'transmuto-e2e-screens')

function freePort() {
  return new Promise((resolve, reject) => {
    const srv = net.createServer()
    srv.listen(0, '127.0.0.1', () => {
      const { port } = srv.address()
      srv.close(() => resolve(port))
    })
    srv.on('error', reject)
  })
}

function getJson(port, p) {
  return new Promise((resolve, reject) => {
    http
      .get({ host: '127.0.0.1', port, path: p }, (res) => {
        let body = ''
        res.on('data', (c) => (body += c))
        res.on('end', () => {
          try {
            resolve(JSON.parse(body))
          } catch (e) {
            reject(e)
          }
        })
      })
      .on('error', reject)
  })
}

// Polls `fn` until it gives a true value (returned) or `timeoutMs` passes (thrown).
export async function waitFor(fn, timeoutMs, what) {
  const end = Date.now() + timeoutMs
  let last
  while (Date.now() < end) {
    try {
      const v = await fn()
      if (v) return v
    } catch (e) {
      last = e
    }
    await new Promise((r) => setTimeout(r, 100))
  }
  throw new Error(`timed out waiting for ${what}${last ? `: ${last.message}` : ''}`)
}

async function startProxy(upstreamPort) {
  const port = await freePort()
  const rewrite = (obj) =>
    JSON.parse(JSON.stringify(obj).replaceAll(`127.0.0.1:${upstreamPort}`, `127.0.0.1:${port}`))
  const server = http.createServer(async (req, res) => {
    try {
      const data = await getJson(upstreamPort, req.url)
      res.writeHead(200, { 'Content-Type': 'application/json' })
      res.end(JSON.stringify(rewrite(data)))
    } catch (e) {
      res.writeHead(502)
      res.end(String(e))
    }
  })
  const wss = new WebSocketServer({ server })
  wss.on('connection', (client, req) => {
    const upstream = new WebSocket(`ws://127.0.0.1:${upstreamPort}${req.url}`, { perMessageDeflate: false })
    const early = []
    upstream.on('open', () => early.splice(0).forEach((m) => upstream.send(m)))
    upstream.on('message', (m) => client.readyState === WebSocket.OPEN && client.send(m.toString()))
    upstream.on('close', () => client.close())
    upstream.on('error', () => client.close())
    client.on('message', (raw) => {
      const text = raw.toString()
      const msg = JSON.parse(text)
      if (msg.method === 'Browser.setDownloadBehavior') {
        const answer = { id: msg.id, result: {} }
        if (msg.sessionId) answer.sessionId = msg.sessionId
        client.send(JSON.stringify(answer))
        return
      }
      if (upstream.readyState === WebSocket.OPEN) upstream.send(text)
      else early.push(text)
    })
    client.on('close', () => upstream.close())
  })
  await new Promise((r) => server.listen(port, '127.0.0.1', r))
  return { port, close: () => new Promise((r) => { wss.close(); server.close(() => r()) }) }
}

// The offscreen platform's screen: its size decides the window's first size.
function screenConfig(home, { width, height }) {
  fs.mkdirSync(home, { recursive: true })
  const file = path.join(home, `screen-${width}x${height}.json`)
  const screen = { name: 'Screen', x: 0, y: 0, width, height, logicalDpi: 96, logicalBaseDpi: 96, dpr: 1 }
  fs.writeFileSync(file, JSON.stringify({ screens: [screen] }))
  return file
}

// The programs this test process started and has not yet seen end. When the test runner stops a
// file that ran past its time, it ends the file's process with SIGTERM: the programs go with it
// rather than run on, unattended, beside the next files.
const running = new Set()
function endRunning() {
  for (const child of running) child.kill('SIGKILL')
}
process.on('exit', endRunning)
for (const signal of ['SIGTERM', 'SIGINT']) {
  process.once(signal, () => {
    endRunning()
    process.kill(process.pid, signal)
  })
}

// Starts the program. `dialogs` is the queue of dialog answers (see the shell's dialog seam).
// `args` are the program's command-line arguments (files to open). `screen` is the size of the
// screen it opens on (1920 x 1080 unless given). `dbusAddress` is the session bus it may use
// (none unless given).
export async function launch({ dialogs = [], dataDir, args = [], screen = { width: 1920, height: 1080 }, dbusAddress } = {}) {
  const home = dataDir ?? fs.mkdtempSync(path.join(os.tmpdir(), 'transmuto-e2e-'))
  const debugPort = await freePort()
  const urlLog = path.join(home, 'opened-urls.txt')
  const env = {
    ...process.env,
    QT_QPA_PLATFORM: `offscreen:configfile=${screenConfig(home, screen)}`,
    LOCALAPPDATA: home,
    TRANSMUTO_REMOTE_DEBUGGING_PORT: String(debugPort),
    TRANSMUTO_TEST_DIALOGS: JSON.stringify(dialogs),
    TRANSMUTO_TEST_URL_LOG: urlLog,
    TRANSMUTO_TEST_HOOKS: '1',
  }
  delete env.DBUS_SESSION_BUS_ADDRESS
  if (dbusAddress) env.DBUS_SESSION_BUS_ADDRESS = dbusAddress
  const child = spawn(binary, args, { env, stdio: ['ignore', 'ignore', 'pipe'] })
  running.add(child)
  let stderr = ''
  child.stderr.on('data', (d) => (stderr += d))
  const exited = new Promise((resolve) =>
    child.on('exit', (code, signal) => {
      running.delete(child)
      resolve({ code, signal })
    }),
  )
  const started = Date.now()
  await waitFor(async () => {
    const list = await getJson(debugPort, '/json/list')
    return list.some((t) => t.type === 'page' && t.url.startsWith('app://ui/'))
  }, 30000, 'the page target')
  const proxy = await startProxy(debugPort)
  const browser = await chromium.connectOverCDP(`http://127.0.0.1:${proxy.port}`)
  const page = await waitFor(
    () => browser.contexts().flatMap((c) => c.pages()).find((p) => p.url().startsWith('app://ui/')),
    10000,
    'the page',
  )
  await page.waitForFunction(() => document.querySelector('#app')?.children.length > 0, null, { timeout: 20000 })
  const loadMs = Date.now() - started
  const app = {
    child,
    // Starts the program once more with the same data folder, as a file manager's "Open with"
    // would while this window is open; resolves with its exit status and standard error.
    startAgain(againArgs, ms = 30000) {
      const again = spawn(binary, againArgs, {
        env: { ...env, TRANSMUTO_REMOTE_DEBUGGING_PORT: String(debugPort + 1) },
        stdio: ['ignore', 'ignore', 'pipe'],
      })
      let err = ''
      again.stderr.on('data', (d) => (err += d))
      return new Promise((resolve, reject) => {
        const timer = setTimeout(() => {
          again.kill('SIGKILL')
          reject(new Error(`the second start still runs after ${ms} ms: ${err}`))
        }, ms)
        again.on('exit', (code, signal) => {
          clearTimeout(timer)
          resolve({ code, signal, stderr: err })
        })
      })
    },
    page,
    home,
    loadMs,
    exited,
    // The exit status, or a rejection when the program is still running after `ms`.
    exitedWithin: (ms) =>
      Promise.race([
        exited,
        new Promise((_, reject) => setTimeout(() => reject(new Error(`still running after ${ms} ms`)), ms).unref()),
      ]),
    stderr: () => stderr,
    openedUrls: () => (fs.existsSync(urlLog) ? fs.readFileSync(urlLog, 'utf8').split('\n').filter(Boolean) : []),
    async screenshot(name) {
      fs.mkdirSync(screenshotDir, { recursive: true })
      const file = path.join(screenshotDir, `${name}.png`)
      await page.screenshot({ path: file })
      return file
    },
    async close() {
      await browser.close().catch(() => {})
      await proxy.close()
      for (const socket of proxy.sockets ?? []) socket.destroy()
      if (child.exitCode === null && child.signalCode === null) {
        child.kill('SIGTERM')
        const timer = setTimeout(() => child.kill('SIGKILL'), 10000)
        await exited
        clearTimeout(timer)
      }
      return exited
    },
  }
  return app
}
