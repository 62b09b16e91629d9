// The demo catalogue end to end in a real browser: Varnel serves
// examples/demo on a port the system assigns, headless Chromium (driven by
// playwright-core) configures the fan, adds it to the project, downloads the
// quotation, which LibreOffice turns into a PDF whose text pdftotext reads,
// and switches to German. Every reply of 400 or more (the favicon aside),
// every console error and every page error fails the run, and so does any
// file the run leaves in the catalogue folder.
//
//   node demo_browser_test.js VARNEL CATALOG_DIR SCRATCH_DIR
"use strict";

const assert = require("node:assert/strict");
const { spawn, execFileSync } = require("node:child_process");
const fs = require("node:fs");
const path = require("node:path");
const { chromium } = require("playwright-core");

const [varnel, catalog, scratchArg] = process.argv.slice(2);
const scratch = path.resolve(scratchArg);
const deadline = 60000;

// Every file below a folder with its size and modification time.
function listing(folder) {
    const out = [];
    const walk = (dir) => {
        for (const entry of fs.readdirSync(dir, { withFileTypes: true }).sort((a, b) =>
            a.name.localeCompare(b.name))) {
            const full = path.join(dir, entry.name);
            if (entry.isDirectory())
                walk(full);
            else {
                const st = fs.statSync(full);
                out.push(`${path.relative(folder, full)} ${st.size} ${st.mtimeMs}`);
            }
        }
    };
    walk(folder);
    return out.join("\n");
}

function onPath(program) {
    for (const dir of (process.env.PATH || "").split(":")) {
        const candidate = path.join(dir, program);
        try {
            fs.accessSync(candidate, fs.constants.X_OK);
            return candidate;
        } catch {}
    }
    throw new Error(program + " is not on PATH");
}

// Varnel with its own user folders below the scratch folder and no display;
// resolves with the port it prints.
function startVarnel(env) {
    const child = spawn(varnel, ["--catalog=" + catalog], { env, stdio: ["ignore", "pipe", "pipe"] });
    let output = "";
    const port = new Promise((resolve, reject) => {
        const timer = setTimeout(() => reject(new Error("no URL from Varnel: " + output)), deadline);
        child.stdout.on("data", (chunk) => {
            output += chunk;
            const m = output.match(/Varnel: serving http:\/\/localhost:(\d+)\/\n/);
            if (m) {
                clearTimeout(timer);
                resolve(Number(m[1]));
            }
        });
        child.stderr.on("data", (chunk) => (output += chunk));
        child.on("exit", (code) => reject(new Error(`Varnel ended (${code}): ${output}`)));
    });
    const stopped = new Promise((resolve) => child.on("exit", (code, signal) => resolve({ code, signal })));
    return { child, port, stopped };
}

async function main() {
    fs.rmSync(scratch, { recursive: true, force: true });
    for (const dir of ["config", "tmp", "home"])
        fs.mkdirSync(path.join(scratch, dir), { recursive: true });
    const env = { ...process.env, XDG_CONFIG_HOME: path.join(scratch, "config"),
                  TMPDIR: path.join(scratch, "tmp"), HOME: path.join(scratch, "home") };
    delete env.DISPLAY;
    delete env.WAYLAND_DISPLAY;
    const before = listing(catalog);
    const server = startVarnel(env);
    const port = await server.port;
    const base = `http://127.0.0.1:${port}`;

    const browser = await chromium.launch({
        executablePath: onPath("chromium"),
        args: ["--disable-gpu", "--no-first-run", "--disable-background-networking",
               "--disable-component-update", "--disable-sync"],
        timeout: deadline,
    });
    const problems = [];
    try {
        const context = await browser.newContext({ acceptDownloads: true });
        context.setDefaultTimeout(deadline);
        context.setDefaultNavigationTimeout(deadline);
        const page = await context.newPage();
        page.on("response", (r) => {
            if (r.status() >= 400 && !r.url().endsWith("/favicon.ico"))
                problems.push(`${r.status()} ${r.url()}`);
        });
        page.on("console", (m) => {
            if (m.type() === "error" && !m.location().url.endsWith("/favicon.ico"))
                problems.push(`console: ${m.text()} (${m.location().url})`);
        });
        page.on("pageerror", (e) => problems.push("page error: " + e.message));
        const text = (selector) => page.locator(selector).innerText();
        // A click that sends the form: waits for the page that answers it.
        const submitting = async (action) => {
            await Promise.all([page.waitForNavigation({ waitUntil: "load" }), action()]);
        };
        const chart = async () => {
            const img = page.locator("img#chart");
            assert.ok(await img.evaluate((e) => e.complete && e.naturalWidth > 100 && e.naturalHeight > 100),
                      "the chart is a picture");
            return img.getAttribute("src");
        };
        const expectFan = async (price, typeCode) => {
            assert.equal(await text("#price"), price);
            assert.equal(await text("#typecode"), typeCode);
        };

        // The first page leads to the configurator, which shows price, type
        // code and chart of the default fan at once.
        await page.goto(base + "/");
        await submitting(() => page.click("#configure"));
        await expectFan("160.00 EUR", "AX250-A-1400");
        const charts = [await chart()];
        const ec = page.locator("#CFG_FAN_CFG_FAN_MOTOR_EC");

        // Size 400: the EC motor is built for 250 and 315 mm only.
        await submitting(() => page.selectOption("#CFG_FAN_CFG_FAN_DIAMETER_CTRL", "D400"));
        await expectFan("230.00 EUR", "AX400-A-1400");
        assert.ok(await ec.isDisabled(), "EC is unavailable with size 400");
        charts.push(await chart());
        await submitting(() => page.selectOption("#CFG_FAN_CFG_FAN_DIAMETER_CTRL", "D315"));
        await expectFan("190.00 EUR", "AX315-A-1400");
        assert.ok(!(await ec.isDisabled()), "EC is available again with size 315");
        charts.push(await chart());
        await submitting(() => ec.click());
        await expectFan("235.00 EUR", "AX315-E-1400");
        assert.ok(await ec.isChecked());
        charts.push(await chart());
        await submitting(() => page.click("#CFG_FAN_CFG_FAN_GUARD_GRILLE"));
        await expectFan("250.00 EUR", "AX315-EG-1400");
        assert.ok(await page.isChecked("#CFG_FAN_CFG_FAN_GUARD_GRILLE"));
        charts.push(await chart());

        // The speed: a value above the interval is refused with the
        // system's message and not sent; one inside it is taken.
        const speed = "#CFG_FAN_CFG_FAN_SPEED_CTRL";
        await page.fill(speed, "5000");
        await page.locator(speed).dispatchEvent("change");
        assert.match(await text("#message"), /The value is above the highest allowed value/);
        await expectFan("250.00 EUR", "AX315-EG-1400");
        await page.fill(speed, "2000");
        await submitting(() => page.locator(speed).dispatchEvent("change"));
        await expectFan("250.00 EUR", "AX315-EG-2000");
        charts.push(await chart());
        for (let i = 1; i < charts.length; i++)
            assert.notEqual(charts[i], charts[i - 1], `the chart follows change ${i}`);

        // Two of them into the project, then one plain fan.
        await page.fill("#QUANTITY", "2");
        await submitting(() => page.click("#add"));
        const rows = () => page.locator("#positions tr").evaluateAll((trs) =>
            trs.slice(1).map((tr) => [...tr.cells].map((c) => c.innerText.trim())));
        assert.deepEqual(await rows(),
                         [["10", "Axial fan AX", "AX315-EG-2000", "2", "250.00 EUR", "500.00 EUR"]]);
        assert.equal(await text("#total"), "500.00 EUR");
        await submitting(() => page.click("#configure"));
        await expectFan("250.00 EUR", "AX315-EG-2000");
        await submitting(() => page.click("#CFG_FAN_CFG_FAN_GUARD_GRILLE"));
        await expectFan("235.00 EUR", "AX315-E-2000");
        await page.fill("#QUANTITY", "1");
        await submitting(() => page.click("#add"));
        assert.deepEqual((await rows()).map((r) => [r[2], r[3], r[5]]),
                         [["AX315-EG-2000", "2", "500.00 EUR"], ["AX315-E-2000", "1", "235.00 EUR"]]);
        assert.equal(await text("#total"), "735.00 EUR");

        // The quotation: an RTF download of this session's project.
        const href = await page.locator("#quotation").getAttribute("href");
        const reply = await context.request.get(base + href);
        assert.equal(reply.status(), 200);
        assert.match(reply.headers()["content-type"], /^application\/rtf/);
        const [download] = await Promise.all([page.waitForEvent("download"), page.click("#quotation")]);
        const rtf = path.join(scratch, "quotation.rtf");
        await download.saveAs(rtf);
        execFileSync("libreoffice", ["-env:UserInstallation=file://" + path.join(scratch, "lo"),
                                     "--headless", "--convert-to", "pdf", "--outdir", scratch, rtf],
                     { env, stdio: "ignore", timeout: 180000 });
        const pdf = execFileSync("pdftotext", ["-layout", path.join(scratch, "quotation.pdf"), "-"],
                                 { encoding: "utf8" });
        for (const expected of ["Quotation", "Axial fan AX", "315 mm, EC motor, Protective", "grille, 2000",
                                "AX315-EG-2000", "AX315-E-2000", "500.00", "235.00", "Total: 735.00 EUR"])
            assert.ok(pdf.includes(expected), `the quotation says "${expected}":\n${pdf}`);

        // Bound to the session: another session's id gets that session's
        // (empty) project, an id of no session gets nothing.
        const other = await context.request.get(base + "/qvia?start=1");
        const otherId = (await other.text()).match(/SN[0-9a-f]{32}/)[0];
        const otherRtf = await (await context.request.get(base + "/quotation?sessionid=" + otherId)).text();
        assert.ok(otherRtf.startsWith("{\\rtf1") && !otherRtf.includes("AX315"), otherRtf);
        assert.equal((await context.request.get(base + "/quotation?sessionid=SN" + "0".repeat(32))).status(), 404);
        assert.equal((await context.request.get(base + "/quotation")).status(), 404);

        // German: the page texts, the configurator's rows and values and the
        // system's messages come from the translation table.
        await submitting(() => page.click("#lang-de"));
        assert.equal(await text("h1"), "Projekt");
        assert.equal(await text("#total"), "735.00 EUR");
        await submitting(() => page.click("#configure"));
        assert.equal(await text("h1"), "Axialventilator AX");
        assert.equal(await text("#CFG_FAN_CFG_FAN_DIAMETER_LABEL"), "Baugröße");
        assert.match(await text("#CFG_FAN_CFG_FAN_MOTOR"), /EC-Motor/);
        await expectFan("235.00 EUR", "AX315-E-2000");
        await page.fill(speed, "100");
        await page.locator(speed).dispatchEvent("change");
        assert.match(await text("#message"), /Der Wert liegt unter dem kleinsten zulässigen Wert/);
        await submitting(() => page.click("#lang-en"));
        assert.equal(await text("h1"), "Axial fan AX");
        await expectFan("235.00 EUR", "AX315-E-2000");
    } finally {
        await browser.close();
        server.child.kill("SIGTERM");
    }
    const end = await server.stopped;
    assert.deepEqual(problems, [], "no failed replies and no console errors");
    assert.equal(end.code, 0, "Varnel ends cleanly on SIGTERM");
    assert.equal(listing(catalog), before, "the run writes nothing into the catalogue folder");
    for (const written of ["demo.ini", "demo.sqlite"])
        assert.ok(fs.existsSync(path.join(scratch, "config", "VarnelDemo", written)),
                  written + " is in the user's folder");
    console.log("demo browser test passed");
}

main().catch((e) => {
    console.error(e);
    process.exit(1);
});
