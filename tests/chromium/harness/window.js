'use strict';
// One test's window: host_answers, the stand-in web application, a browser and the web view,
// started in that order and closed in reverse, also when starting fails half-way.

const { Browser } = require('./browser');
const { HostAnswers } = require('./host_answers');
const { StandIn } = require('./standin');
const { WebView } = require('./webview');

// `hostAnswers` is the tool's build to answer with (the program's own table by default);
// `pages` a folder the stand-in serves in front of its placeholder.
async function openWindow({ hostAnswers = process.env.ZEV_HOST_ANSWERS, pages } = {}) {
  const window = {
    async close() {
      if (this.view) await this.view.close();
      if (this.browser) await this.browser.close();
      if (this.standin) await this.standin.close();
      if (this.answers) await this.answers.close();
    },
  };
  try {
    window.answers = await HostAnswers.start(hostAnswers);
    window.standin = await StandIn.start(pages);
    window.browser = await Browser.launch();
    window.view = await WebView.open(window.browser, window.answers);
  } catch (error) {
    await window.close();
    throw error;
  }
  return window;
}

module.exports = { openWindow };
