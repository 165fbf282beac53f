// Drives `korvel --mcp` with the protocol's reference client, which checks every answer against its own schemas,
// pinned to one revision of the protocol. Usage: node conformance.mjs <korvel> <revision>
//
// It writes one JSON line for each event on its standard output: {"event": "progress"} once the slow call has had its
// first progress report, which the test then lets the window answer, and last {"event": "report", ...}: the
// revision that the server agreed to, what the calls gave, and every message as it came, for the test to check
// against the members of that revision.
import { Client } from "@modelcontextprotocol/sdk/client/index.js";
import { StdioClientTransport } from "@modelcontextprotocol/sdk/client/stdio.js";
import { McpError } from "@modelcontextprotocol/sdk/types.js";

const [korvel, revision] = process.argv.slice(2);

/// Asks for the revision, and keeps what each request was and every message that came.
class PinnedTransport {
  constructor(inner) {
    this.inner = inner;
    this.methods = {};
    this.received = [];
  }

  async start() {
    this.inner.onmessage = (message) => {
      this.received.push({ ...message, method: message.method ?? this.methods[message.id] });
      this.onmessage?.(message);
    };
    this.inner.onerror = (error) => this.onerror?.(error);
    this.inner.onclose = () => this.onclose?.();
    await this.inner.start();
  }

  send(message, options) {
    if (message.method === "initialize")
      message = { ...message, params: { ...message.params, protocolVersion: revision } };
    if (message.id !== undefined) this.methods[message.id] = message.method;
    return this.inner.send(message, options);
  }

  setProtocolVersion(version) {
    this.agreed = version;
  }

  close() {
    return this.inner.close();
  }
}

function say(event) {
  process.stdout.write(JSON.stringify(event) + "\n");
}

async function refusal(call) {
  try {
    await call();
    return null;
  } catch (error) {
    if (error instanceof McpError) return { code: error.code, message: error.message };
    throw error;
  }
}

const transport = new PinnedTransport(
  new StdioClientTransport({ command: korvel, args: ["--mcp"], env: process.env, stderr: "inherit" }),
);
const client = new Client({ name: "Conformance", version: "1.0.0" }, { capabilities: {} });
await client.connect(transport);

const tools = (await client.listTools()).tools;
const prompts = (await client.listPrompts()).prompts;
const resources = (await client.listResources()).resources;
const page = (await client.readResource({ uri: "korvel://docs/index" })).contents[0];
const prompt = (await client.getPrompt({ name: "check_project", arguments: { dsp: "DSP3" } })).messages;
const wrong_arguments = await client.callTool({ name: "get_driver", arguments: {} });
const unknown_tool = await refusal(() => client.callTool({ name: "no_such_tool", arguments: {} }));
let reported = false;
const slow = await client.callTool({ name: "undo", arguments: {} }, undefined, {
  onprogress: () => {
    if (!reported) say({ event: "progress" });
    reported = true;
  },
  resetTimeoutOnProgress: true,
});
await client.close();

say({
  event: "report",
  agreed: transport.agreed,
  server: client.getServerVersion(),
  tools: tools.length,
  prompts: prompts.map((each) => each.name),
  resources: resources.length,
  page: page.text.slice(0, 2),
  prompt: prompt[0].content.text.split("\n\n")[0],
  wrong_arguments,
  unknown_tool,
  slow,
  received: transport.received,
});
